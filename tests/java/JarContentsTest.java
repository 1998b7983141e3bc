import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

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
            assertEquals(platform.startsWith("windows-") ? LibraryFile.Format.PE : LibraryFile.Format.ELF, library.format);
            assertEquals(!arch.equals("x86"), library.wide, "64-bit (ELF class 2, PE32+)");
            assertEquals(Fixtures.platformRow(platform).machine, library.machine, library.format + " machine");
            // IBM Z alone is big-endian.
            assertEquals(arch.equals("s390x") ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN, library.order, "ELF data");
        }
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
