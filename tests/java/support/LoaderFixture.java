import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.io.TempDir;

/**
 * What the loader suites share: a child VM to be, started in a folder of its own with the jar and
 * LoaderChild on its class path and an empty temporary folder, and what its end must show.
 */
abstract class LoaderFixture {
    static final String PLANTED_MARKER = "PLANTED LIBRARY LOADED" + Fixtures.NATIVE_NEWLINE;
    /** The planted Windows DLL's DllMain leaves this file beside it: it ran, whatever it was loaded for. */
    static final String DLL_MAIN_MARKER = Fixtures.LIBRARY_FILE + ".ran";

    @TempDir
    Path tmp;
    /** The child's java.io.tmpdir unless a case sets another. */
    Path temp;

    @BeforeEach
    void temporaryFolder() throws IOException {
        temp = Files.createDirectory(tmp.resolve("temp"));
    }

    /** A child VM to be: LoaderChild 0 with the jar, in {@link #tmp} unless moved. */
    final class Run {
        Path folder = tmp;
        final Map<String, String> environment = new HashMap<>();
        final List<String> before = new ArrayList<>();
        final List<String> options = new ArrayList<>();
        String mainClass = "LoaderChild";
        /** The child's jars, where another user may have to get them from a copy. */
        List<Path> jars = List.of(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR);
        final List<String> arguments = new ArrayList<>(List.of("0"));
        boolean tmpdirOption = true;

        Run in(Path folder) {
            this.folder = folder;
            return this;
        }

        /** Sets a variable of the child's environment; null removes it. */
        Run env(String name, String value) {
            environment.put(name, value);
            return this;
        }

        Run options(String... options) {
            this.options.addAll(List.of(options));
            return this;
        }

        /** Starts the VM through this command, which ends by running its arguments. */
        Run through(String... command) {
            before.addAll(List.of(command));
            return this;
        }

        /** No java.io.tmpdir option: the VM takes its own, on Windows from TMP and TEMP. */
        Run tempFromEnvironment(Path folder) {
            tmpdirOption = false;
            return env("TMP", folder.toString()).env("TEMP", folder.toString());
        }

        Run main(String mainClass, String... arguments) {
            this.mainClass = mainClass;
            this.arguments.clear();
            this.arguments.addAll(List.of(arguments));
            return this;
        }

        ChildJvm go() throws Exception {
            List<String> command = new ArrayList<>(List.of("-Xcheck:jni", "-XX:-UsePerfData"));
            command.addAll(ChildJvm.NATIVE_ACCESS);
            if (tmpdirOption) command.add("-Djava.io.tmpdir=" + temp);
            command.addAll(options);
            command.addAll(List.of("-cp", Fixtures.classPath(jars.toArray(new Path[0])), mainClass));
            command.addAll(arguments);
            return ChildJvm.java(command, process -> {
                process.directory(folder.toFile());
                process.environment().remove("XDG_CACHE_HOME");
                environment.forEach((name, value) -> {
                    if (value == null) {
                        process.environment().remove(name);
                    } else {
                        process.environment().put(name, value);
                    }
                });
                process.command().addAll(0, before);
            });
        }
    }

    Run run() {
        return new Run();
    }

    static void assertLoadedFromTheJar(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.RESULT, Fixtures.results(child));
        assertEquals(Fixtures.TRACE_LINE, child.err(), "only the trace line");
    }

    static void assertPlanted(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals("[99]" + System.lineSeparator(), Fixtures.results(child));
        assertEquals(PLANTED_MARKER, child.err());
    }

    static void assertPlantedOrFromTheJar(boolean planted, ChildJvm child) {
        if (planted) {
            assertPlanted(child);
        } else {
            assertLoadedFromTheJar(child);
        }
    }

    void assertLinkError(ChildJvm child, List<String> parts) {
        assertNotEquals(0, child.exitCode, child.out());
        String err = child.err();
        // The VM may warn before, as about a file that is no library: "might have disabled stack guard".
        assertTrue(err.contains("Exception in thread \"main\" java.lang.UnsatisfiedLinkError: "), err);
        assertFalse(err.contains("ExceptionInInitializerError"), err);
        for (String part : parts) assertTrue(err.contains(part.replace("{tmp}", tmp.toString())), part + " in " + err);
        assertFalse(err.contains(Fixtures.TRACE_LINE.strip()), "the filter ran");
        assertFalse(err.contains(PLANTED_MARKER), "the planted library ran");
    }

    Path plant(Path folder) throws IOException {
        Files.createDirectories(folder);
        return Files.copy(Fixtures.BuildFiles.PLANTED_LIBRARY, folder.resolve(Fixtures.LIBRARY_FILE));
    }

    /** Where neither the temporary folder nor the cache folder can be used, the error ends with this. */
    static final String OR_LIBRARY = ", or point quendralasvimotek.library at the library unpacked beforehand into a folder"
            + " only root can change";

    /** Under the C locale the VM decodes file names as ASCII; an argument file carries the UTF-8 bytes whatever our own locale. */
    void unencodable(Run run, String property) throws IOException {
        Path arguments = tmp.resolve("unencodable.args");
        Files.write(arguments, ("-D" + property + "=" + tmp + "/caf\u00e9\n").getBytes(StandardCharsets.UTF_8));
        run.env("LC_ALL", "C").env("LANG", "C").options("@" + arguments);
    }

    /** A folder of root's in {@link #tmp} with these permissions, whatever the umask. */
    Path openToAll(String name, String permissions) throws IOException {
        assumeTrue(UNIX, "modes of a Unix file system");
        Path folder = Files.createDirectories(tmp.resolve(name));
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString(permissions));
        return folder;
    }

    // Users and modes: the other uids have no passwd entry.

    static final int VICTIM = 10001;
    static final int ATTACKER = 10002;
    static final boolean UNIX = FileSystems.getDefault().supportedFileAttributeViews().contains("unix");

    static List<String> as(int uid) {
        return List.of("setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups");
    }

    static void mode(Path path, int mode) throws IOException {
        Files.setAttribute(path, "unix:mode", mode);
    }

    /** A new folder of that owner and mode. */
    static Path folder(Path path, int owner, int mode) throws IOException {
        Files.createDirectory(path);
        Files.setAttribute(path, "unix:uid", owner);
        mode(path, mode);
        return path;
    }

    /** A copy folder of a process that has ended, holding an empty library: the scan after a load removes it. */
    static Path staleCopy(Path folder) throws Exception {
        return Fixtures.staleCopyFolder(folder, Fixtures.endedPid(), 1, Fixtures.LIBRARY_FILE);
    }
}
