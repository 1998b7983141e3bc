import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.Set;
import java.util.TreeSet;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Each library the build packed sits where the loader looks for it and is built for that
 * platform: the one check the Windows DLL gets here, where no Windows VM runs.
 */
class JarContentsTest {
    static Stream<String> platforms() {
        return Fixtures.jarPlatforms().stream();
    }

    @ParameterizedTest
    @MethodSource("platforms")
    void theLibraryForEachPlatformIsBuiltForIt(String platform) throws IOException {
        String name = "native/" + platform + "/" + Fixtures.libraryFile(platform);
        try (JarFile jar = new JarFile(Fixtures.BuildFiles.JAR.toFile())) {
            JarEntry entry = jar.getJarEntry(name);
            assertNotNull(entry, name + " in " + jar.getName());
            byte[] bytes;
            try (InputStream in = jar.getInputStream(entry)) {
                bytes = in.readAllBytes();
            }
            LibraryFile library = LibraryFile.of(bytes);
            String arch = platform.substring(platform.indexOf('-') + 1);
            assertEquals(platform.startsWith("windows-") ? LibraryFile.Format.PE
                    : platform.startsWith("macos-") ? LibraryFile.Format.MACHO : LibraryFile.Format.ELF, library.format);
            assertEquals(!arch.equals("x86"), library.wide, "64-bit (ELF class 2, PE32+)");
            assertEquals(Fixtures.platformRow(platform).machine, library.machine, library.format + " machine");
            // IBM Z alone is big-endian.
            assertEquals(arch.equals("s390x") ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN, library.order, "ELF data");
        }
    }

    /**
     * Each Windows DLL as the Windows loader reads it: relocatable with high-entropy ASLR and NX, no
     * section both writable and executable, the headers' Windows 6.0, the one export, and only DLLs
     * of Windows itself (its universal C runtime's API sets on ARM64, which Windows 10 brought).
     */
    @ParameterizedTest
    @MethodSource("platforms")
    void eachWindowsDllIsHardenedAndNeedsOnlyTheSystem(String platform) throws IOException {
        assumeTrue(platform.startsWith("windows-"), platform + " is no Windows platform");
        LibraryFile.Pe pe = LibraryFile.of(library(platform)).new Pe();
        int dynamicBase = 0x40, nxCompat = 0x100;
        assertEquals(dynamicBase | nxCompat, pe.dllCharacteristics() & (dynamicBase | nxCompat), "DYNAMIC_BASE and NX_COMPAT");
        assertEquals(List.of(), pe.writableAndExecutable(), "sections both writable and executable");
        assertEquals("6.0", pe.osVersion(), "MajorOperatingSystemVersion.Minor");
        assertEquals("6.0", pe.subsystemVersion(), "MajorSubsystemVersion.Minor");
        assertEquals(List.of("Java_Pelsamorvique_filterImage"), pe.exports());
        String system = platform.equals("windows-aarch64") ? "kernel32\\.dll|api-ms-win-crt-[a-z]+-l1-1-0\\.dll" : "kernel32\\.dll|msvcrt\\.dll";
        List<String> imports = pe.imports();
        assertTrue(!imports.isEmpty() && imports.stream().allMatch(name -> name.toLowerCase(java.util.Locale.ROOT).matches(system)),
                "imports " + imports + ", not only " + system);
    }

    static byte[] library(String platform) throws IOException {
        String name = "native/" + platform + "/" + Fixtures.libraryFile(platform);
        try (JarFile jar = new JarFile(Fixtures.BuildFiles.JAR.toFile())) {
            JarEntry entry = jar.getJarEntry(name);
            assertNotNull(entry, name + " in " + jar.getName());
            try (InputStream in = jar.getInputStream(entry)) {
                return in.readAllBytes();
            }
        }
    }

    /** The oldest macOS each library may ask for: Catalina on Intel, Big Sur, the first, on Apple silicon. */
    static final Map<String, String> MACOS_MINIMUM = Map.of("macos-x86_64", "10.15.0", "macos-aarch64", "11.0.0");

    /**
     * Each macOS library as macOS loads it: a dylib found through the run paths, needing libSystem
     * alone, exporting the JNI function only, loadable on the oldest macOS its platform promises,
     * with fixups that macOS reads, and on Apple silicon signed with every page matching its hash.
     * (One test over the jar's macOS platforms: a development jar may have none.)
     */
    @Test
    void eachMacosLibraryLoadsOnTheOldestMacosItsPlatformPromises() throws IOException {
        List<String> platforms = platforms().filter(platform -> platform.startsWith("macos-")).collect(Collectors.toList());
        assumeTrue(!platforms.isEmpty(), "the jar has no macOS library");
        for (String platform : platforms) {
            LibraryFile.MachO file = LibraryFile.of(library(platform)).macho;
            assertEquals(6, file.fileType, platform + ": MH_DYLIB");
            assertEquals("@rpath/libQuendralasvimotek.dylib", file.installName, platform);
            assertEquals(List.of("/usr/lib/libSystem.B.dylib"), file.loads, platform);
            assertEquals(List.of("_Java_Pelsamorvique_filterImage", "___dso_handle", "__mh_dylib_header"),
                    file.exports.stream().sorted().collect(Collectors.toList()), platform);
            assertEquals(MACOS_MINIMUM.get(platform), file.minimumVersion, platform);
            assertTrue(file.has(LibraryFile.MachO.LC_DYLD_INFO_ONLY), platform + ": LC_DYLD_INFO_ONLY, which every macOS reads");
            assertTrue(!file.has(LibraryFile.MachO.LC_DYLD_CHAINED_FIXUPS),
                    platform + ": chained fixups, which macOS " + file.minimumVersion + " cannot read");
            if (platform.equals("macos-aarch64")) assertEquals(List.of(), file.signatureProblems(), platform + ": its ad-hoc signature");
        }
    }

    /** One byte changed after signing, as by a strip or objcopy: the kernel refuses that page, and so does the check. */
    @Test
    void aMacosArmLibraryChangedAfterSigningFailsItsSignature() throws IOException {
        assumeTrue(Fixtures.jarPlatforms().contains("macos-aarch64"), "the jar has no macos-aarch64 library");
        byte[] bytes = library("macos-aarch64");
        int changed = LibraryFile.of(bytes).offset("__TEXT,__text") + 100;
        bytes[changed] ^= 1;
        List<String> problems = LibraryFile.of(bytes).macho.signatureProblems();
        assertEquals(1, problems.size(), String.valueOf(problems));
        Matcher page = Pattern.compile("page [0-9]+ \\(bytes ([0-9]+)-([0-9]+)\\) does not match its hash").matcher(problems.get(0));
        assertTrue(page.matches() && Integer.parseInt(page.group(1)) <= changed && changed < Integer.parseInt(page.group(2)),
                "byte " + changed + " changed: " + problems);
    }

    /** As sha256sum writes them: the digest of each library the jar carries, by its path below native/. */
    @Test
    void theIndexListsEveryLibraryTheJarCarriesWithItsSha256() throws Exception {
        try (JarFile jar = new JarFile(Fixtures.BuildFiles.JAR.toFile())) {
            JarEntry index = jar.getJarEntry(PelsamorviqueLoader.PLATFORMS);
            assertNotNull(index, PelsamorviqueLoader.PLATFORMS + " in " + jar.getName());
            String text;
            try (InputStream in = jar.getInputStream(index)) {
                text = new String(in.readAllBytes(), StandardCharsets.UTF_8);
            }
            List<String> expected = new ArrayList<>();
            for (String platform : platforms().sorted().collect(Collectors.toList())) {
                String name = platform + "/" + Fixtures.libraryFile(platform);
                try (InputStream in = jar.getInputStream(jar.getJarEntry("native/" + name))) {
                    expected.add(Fixtures.sha256(in.readAllBytes()) + "  " + name);
                }
            }
            List<String> libraries = jar.stream().map(JarEntry::getName).filter(name -> name.matches("native/[^/]+/[^/]+"))
                    .sorted().collect(Collectors.toList());
            assertEquals(expected.size(), libraries.size(), "libraries in the jar: " + libraries);
            assertEquals(expected, text.lines().collect(Collectors.toList()));
        }
    }

    /**
     * Users' own classes share the unnamed package, and the first of a name on the class path wins:
     * ours all carry the library's name, so none is taken for, or by, a program's own.
     */
    @Test
    void everyTopLevelClassOfTheLibraryJarCarriesItsName() throws IOException {
        try (JarFile jar = new JarFile(Fixtures.BuildFiles.JAR.toFile())) {
            List<String> classes = jar.stream().map(JarEntry::getName)
                    .filter(name -> name.endsWith(".class") && !name.contains("$"))
                    .sorted().collect(Collectors.toList());
            String library = Pelsamorvique.class.getName();
            assertTrue(classes.contains(library + ".class"), library + ".class among " + classes);
            assertEquals(List.of(), classes.stream().filter(name -> !name.startsWith(library)).collect(Collectors.toList()),
                    "top-level classes of " + jar.getName() + " without the name, among " + classes);
        }
    }

    static Stream<Path> shippedJars() {
        return Stream.of(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.DEMO_JAR);
    }

    /** Java 8 reads class files up to major version 52. */
    @ParameterizedTest
    @MethodSource("shippedJars")
    void everyShippedClassRunsOnJava8(Path path) throws IOException {
        List<String> tooNew = new ArrayList<>();
        int classes = 0;
        try (JarFile jar = new JarFile(path.toFile())) {
            for (JarEntry entry : Collections.list(jar.entries())) {
                if (!entry.getName().endsWith(".class")) continue;
                byte[] header = new byte[8];
                try (DataInputStream in = new DataInputStream(jar.getInputStream(entry))) {
                    in.readFully(header);
                }
                ByteBuffer file = ByteBuffer.wrap(header); // class files are big-endian
                assertEquals(0xCAFEBABE, file.getInt(0), entry.getName());
                int major = file.getShort(6) & 0xFFFF;
                if (major > 52) tooNew.add(entry.getName() + ": " + major);
                classes++;
            }
        }
        assertTrue(classes > 0, "no classes in " + path);
        assertEquals(List.of(), tooNew, "class files newer than Java 8 in " + path);
    }
}
