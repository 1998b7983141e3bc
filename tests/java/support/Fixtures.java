import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;

/**
 * What the suites share: the filter from its definition, the trace line the library writes, the
 * files the build names in the quendralasvimotek.test.* properties, and what the children print and
 * leave behind. The child mains use it too, in VMs given none of those properties: they are read
 * when asked for, never when the class loads.
 */
final class Fixtures {
    private Fixtures() {}

    static final boolean WINDOWS = System.getProperty("os.name").startsWith("Windows");
    /** A line end as the library's standard error carries it: the Windows C runtime writes CR LF. */
    static final String NATIVE_NEWLINE = WINDOWS ? "\r\n" : "\n";
    static final String TRACE_LINE = NATIVE_NEWLINE + "\tCall from C++ (Quendralasvimotek) ::: Pelsamorvique 2!" + NATIVE_NEWLINE;
    /** The library's file name as this VM maps the loader's name. */
    static final String LIBRARY_FILE = System.mapLibraryName(PelsamorviqueLoader.LIBRARY);

    /**
     * The library's file name on a platform of the jar: this VM's own mapping for its OS, and
     * for the other the rule of that OS's VMs.
     */
    static String libraryFile(String platform) {
        // Java 7 and later on macOS; Java 6 named them .jnilib.
        if (platform.startsWith("macos-")) return "lib" + PelsamorviqueLoader.LIBRARY + ".dylib";
        boolean windows = platform.startsWith("windows-");
        if (windows == WINDOWS) return LIBRARY_FILE;
        return windows ? PelsamorviqueLoader.LIBRARY + ".dll" : "lib" + PelsamorviqueLoader.LIBRARY + ".so";
    }

    // The filter from its definition, to compare the library against.

    static byte[] reference(byte[] in) {
        byte[] out = new byte[in.length];
        for (int i = 0; i < in.length; i++) out[i] = reference(in, i);
        return out;
    }

    /** At one position; in longs, since the window of the longest array reaches past Integer.MAX_VALUE. */
    static byte reference(byte[] in, int i) {
        long lo = Math.max(0L, (long) i - 10);
        long hi = Math.min((long) in.length, (long) i + 10);
        int sum = 0;
        for (long j = lo; j < hi; j++) sum += in[(int) j];
        return (byte) ((2 * sum) / (int) (hi - lo));
    }

    /** Each call's line whole, never cut into by another thread's, and exactly one per call. */
    static void assertTraceLines(int calls, ChildJvm child) {
        assertTraceLines(calls, child.stderr);
    }

    static void assertTraceLines(int calls, byte[] written) {
        byte[] expected = TRACE_LINE.repeat(calls).getBytes(StandardCharsets.UTF_8);
        int at = Arrays.mismatch(expected, written);
        if (at >= 0) {
            String near = new String(written, Math.max(0, at - 60),
                    Math.min(written.length, at + 60) - Math.max(0, at - 60), StandardCharsets.UTF_8);
            fail("standard error is not the trace line once per each of " + calls + " calls: " + written.length
                    + " bytes instead of " + expected.length + ", first difference at byte " + at + ", near: " + near);
        }
    }

    // The build's files and settings, from the properties the tests' CMake passes.

    /**
     * The build's files. A holder of its own, so that only a VM that uses them reads the
     * properties: the child mains run where none is set.
     */
    static final class BuildFiles {
        private BuildFiles() {}

        /** The library jar under test: the built one, or dist/'s release jar. */
        static final Path JAR = path("quendralasvimotek.test.jar");
        /** The library's classes without natives. */
        static final Path CLASSES_JAR = path("quendralasvimotek.test.classesJar");
        static final Path DEMO_JAR = path("quendralasvimotek.test.demoJar");
        /** These suites and the child mains. */
        static final Path TESTS_JAR = path("quendralasvimotek.test.testsJar");
        /** The README's recipe for code in a named package. */
        static final Path RECIPE_JAR = path("quendralasvimotek.test.recipeJar");
        /** The built library itself, outside any jar. */
        static final Path LIBRARY = path("quendralasvimotek.test.library");
        /** Another library under the real one's name, for a search by name to find. */
        static final Path PLANTED_LIBRARY = path("quendralasvimotek.test.plantedLibrary");
    }

    /** The platforms the jar carries, as listed. */
    static List<String> jarPlatforms() {
        return List.of(required("quendralasvimotek.test.jarPlatforms").split(","));
    }

    /** The program of another user racing the loader, or null where it is not built (Linux builds only). */
    static String swapAttacker() {
        return System.getProperty("quendralasvimotek.test.swapAttacker");
    }

    /** The class path of a child VM: the jars under test, else this VM's own. */
    static String childClassPath() {
        return System.getProperty("quendralasvimotek.test.classpath", System.getProperty("java.class.path"));
    }

    /** The VM {@link ChildJvm#java(List)} starts: another VM of this machine, else this one. */
    static String childJava() {
        return System.getProperty("quendralasvimotek.test.childJava", ownJava());
    }

    static String ownJava() {
        return System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
    }

    /** The command every child VM runs under, as the emulator of another architecture; empty for none. */
    static List<String> javaLauncher() {
        String launcher = System.getProperty("quendralasvimotek.test.javaLauncher", "").strip();
        return launcher.isEmpty() ? List.of() : List.of(launcher.split("\\s+"));
    }

    private static String required(String property) {
        String value = System.getProperty(property);
        if (value == null) throw new IllegalStateException(property + " is not set: the tests' CMake passes it");
        return value;
    }

    /** A row of platforms.tsv: what no build tree can tell about a shipped platform. */
    static final class PlatformRow {
        final String platform;
        final String osName;
        final String osArch;
        /** The ELF e_machine or PE Machine field of its library. */
        final int machine;

        PlatformRow(String platform, String osName, String osArch, int machine) {
            this.platform = platform;
            this.osName = osName;
            this.osArch = osArch;
            this.machine = machine;
        }

        @Override
        public String toString() {
            return platform;
        }
    }

    /** The rows of platforms.tsv (quendralasvimotek.test.platformsTable): platform, preset, os.name, os.arch, machine, glibc, debian, musl. */
    static List<PlatformRow> platformsTable() throws IOException {
        Path table = path("quendralasvimotek.test.platformsTable");
        List<PlatformRow> rows = new ArrayList<>();
        for (String line : Files.readAllLines(table, StandardCharsets.UTF_8)) {
            if (line.isBlank() || line.startsWith("#")) continue;
            String[] columns = line.split("\t", -1);
            assertEquals(8, columns.length, "columns in " + table + ": " + line);
            rows.add(new PlatformRow(columns[0], columns[2], columns[3], Integer.decode(columns[4])));
        }
        assertTrue(!rows.isEmpty(), "no platform in " + table);
        return rows;
    }

    static PlatformRow platformRow(String platform) throws IOException {
        return platformsTable().stream().filter(row -> row.platform.equals(platform)).findFirst()
                .orElseThrow(() -> new AssertionError("platforms.tsv has no row for " + platform));
    }

    private static Path path(String property) {
        return Path.of(required(property));
    }

    static String classPath(Path... jars) {
        return Stream.of(jars).map(Path::toString).collect(Collectors.joining(File.pathSeparator));
    }

    // What the children print and leave behind.

    /** What LoaderChild prints for its run of 10, 20, 30, 40, 50, once per class loader. */
    static final String RESULT = "[60, 60, 60, 60, 60]" + System.lineSeparator();

    /** LoaderChild's output after the os.arch line. */
    static String results(ChildJvm child) {
        return child.out().substring(child.out().indexOf('\n') + 1);
    }

    /** A child's NAME=NUMBER on its standard output. */
    static long field(String out, String name) {
        Matcher m = Pattern.compile(name + "=(\\d+)").matcher(out);
        assertTrue(m.find(), name + " missing from: " + out);
        return Long.parseLong(m.group(1));
    }

    static List<String> entries(Path dir) throws IOException {
        try (Stream<Path> list = Files.list(dir)) {
            return list.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    /**
     * What a finished VM leaves in its temporary folder: nothing; but Windows keeps a loaded DLL
     * open until the VM exits, so there up to one copy per class loader stays, each in a folder of
     * the loader's naming with its lock file, for the next start to remove once that VM has ended.
     */
    static void assertNoCopyLeft(Path folder, int copies) throws IOException {
        List<String> left = entries(folder);
        if (!WINDOWS) {
            assertEquals(List.of(), left, "left in " + folder);
            return;
        }
        assertTrue(left.size() <= copies, "more than " + copies + " left in " + folder + ": " + left);
        for (String name : left) {
            assertTrue(PelsamorviqueCopyName.pidOf(name) >= 0, "left in " + folder + ": " + name);
            List<String> inside = entries(folder.resolve(name));
            assertTrue(inside.equals(List.of(LIBRARY_FILE, PelsamorviqueCopyName.LOCK_FILE)),
                    "in " + folder.resolve(name) + ": " + inside);
        }
    }

    /** The name of a copy folder of the VM with this pid, as the loader names them. */
    static String copyFolderName(long pid, long random) {
        return PelsamorviqueCopyName.prefixFor(pid) + random;
    }

    /**
     * A copy folder in {@code folder} as the VM {@code endedPid} (see {@link #endedPid}) leaves it:
     * its lock file marked as its maker marks it, and no longer locked; with these files beside it.
     */
    static Path staleCopyFolder(Path folder, long endedPid, long random, String... files) throws IOException {
        Path stale = Files.createDirectory(folder.resolve(copyFolderName(endedPid, random)));
        Files.writeString(stale.resolve(PelsamorviqueCopyName.LOCK_FILE), "l");
        for (String file : files) Files.writeString(stale.resolve(file), file);
        return stale;
    }

    /** As the jar's index lists a library's. */
    static String sha256(byte[] bytes) throws java.security.NoSuchAlgorithmException {
        StringBuilder hex = new StringBuilder();
        for (byte b : java.security.MessageDigest.getInstance("SHA-256").digest(bytes)) hex.append(String.format("%02x", b));
        return hex.toString();
    }

    /** The pid of a process that has ended, as a stale copy's owner. */
    static long endedPid() throws Exception {
        Process process = new ProcessBuilder(WINDOWS ? List.of("cmd.exe", "/c", "exit") : List.of("true")).start();
        process.waitFor();
        return process.pid();
    }
}
