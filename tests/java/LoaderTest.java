import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Where the library comes from and where its copy goes, each case in a child VM started in a folder
 * of its own, with the jar and LoaderChild on its class path and an empty temporary folder. The
 * search paths, the error texts and the noexec mounts are Linux's; Windows has cases of its own.
 */
class LoaderTest {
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
            command.addAll(List.of("-cp", Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR), mainClass));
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

    // The jar's copy before any library found by name.

    static Stream<Arguments> searchPaths() {
        return Stream.of(
                Arguments.of("LD_LIBRARY_PATH with an empty entry, planted in the working folder", true, false, false),
                Arguments.of("java.library.path naming the planted library's folder", false, true, false),
                Arguments.of("useSystemLibrary=true with LD_LIBRARY_PATH's empty entry", true, false, true),
                Arguments.of("useSystemLibrary=true with java.library.path", false, true, true));
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("searchPaths")
    void aLibraryOfTheSameNameOnTheSearchPathRunsOnlyWhenAskedFor(
            String name, boolean emptyEntry, boolean libraryPath, boolean useSystemLibrary) throws Exception {
        Path planted = tmp.resolve("planted");
        plant(planted);
        Run run = run().in(planted);
        // The VM reads an empty entry of LD_LIBRARY_PATH as the working folder.
        if (emptyEntry) run.env("LD_LIBRARY_PATH", ":/opt/x");
        if (libraryPath) run.options("-Djava.library.path=" + planted);
        if (useSystemLibrary) run.options("-Dquendralasvimotek.useSystemLibrary=true");
        ChildJvm child = run.go();
        if (useSystemLibrary) {
            assertPlanted(child);
        } else {
            assertLoadedFromTheJar(child);
        }
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
    }

    // quendralasvimotek.library: that file, and nothing else.

    static Stream<Arguments> namedFiles() {
        return Stream.of(
                Arguments.of("the built library, absolute", false, false),
                Arguments.of("a copy of the built library, relative to the working folder", true, false),
                Arguments.of("the planted library, though the jar has one", false, true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("namedFiles")
    void theFileNamedByTheLibraryPropertyIsTheOneLoaded(String name, boolean relative, boolean planted) throws Exception {
        // A relative name is taken from the working folder, which must then be on the library's drive.
        Path file = planted ? plant(tmp.resolve("planted"))
                : relative
                ? Files.copy(Fixtures.BuildFiles.LIBRARY, Files.createDirectory(tmp.resolve("built")).resolve(Fixtures.LIBRARY_FILE))
                : Fixtures.BuildFiles.LIBRARY;
        // A temporary folder that does not exist: a copy from the jar would fail.
        ChildJvm child = run()
                .options("-Djava.io.tmpdir=" + tmp.resolve("missing"),
                        "-Dquendralasvimotek.library=" + (relative ? tmp.relativize(file) : file))
                .go();
        if (planted) {
            assertPlanted(child);
        } else {
            assertLoadedFromTheJar(child);
        }
        if (Fixtures.WINDOWS) assertEquals(planted, Files.exists(file.resolveSibling(DLL_MAIN_MARKER)));
    }

    // Every failure: an UnsatisfiedLinkError naming the cause and the places tried.

    interface Setup {
        void apply(LoaderTest test, Run run) throws IOException;
    }

    static Stream<Arguments> failures() {
        Setup unencodable = (test, run) -> test.unencodable(run, "java.io.tmpdir");
        Setup unencodableOwn = (test, run) -> test.unencodable(run, "quendralasvimotek.tmpdir");
        return Stream.of(
                Arguments.of("quendralasvimotek.library naming a missing file",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library=missing.so"),
                        List.of("cannot load Quendralasvimotek from {tmp}/missing.so, the file named by quendralasvimotek.library"
                                + " (no other place tried): no such file")),
                Arguments.of("quendralasvimotek.library naming a folder",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library=" + test.tmp),
                        List.of("from {tmp}, the file named by quendralasvimotek.library (no other place tried): not a file")),
                Arguments.of("quendralasvimotek.library naming a file that is no library",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.library="
                                + Files.writeString(test.tmp.resolve("notes.so"), "not a library")),
                        List.of("from {tmp}/notes.so, the file named by quendralasvimotek.library (no other place tried): ",
                                "{tmp}/notes.so: ")),
                Arguments.of("useSystemLibrary=true with no library on java.library.path",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=true"),
                        List.of("cannot load Quendralasvimotek with System.loadLibrary (quendralasvimotek.useSystemLibrary=true,"
                                + " no other place tried): no Quendralasvimotek in java.library.path")),
                Arguments.of("quendralasvimotek.tmpdir naming a missing folder",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.tmpdir=missing"),
                        List.of("cannot load Quendralasvimotek from the copy of native/",
                                "cannot copy it into the temporary folder {tmp}/missing (quendralasvimotek.tmpdir): ",
                                "; set quendralasvimotek.tmpdir to another folder")),
                Arguments.of("java.io.tmpdir naming a missing folder",
                        (Setup) (test, run) -> run.options("-Djava.io.tmpdir=" + test.tmp.resolve("missing")),
                        List.of("cannot copy it into the temporary folder {tmp}/missing (java.io.tmpdir): ",
                                "; set quendralasvimotek.tmpdir to another folder")),
                Arguments.of("java.io.tmpdir the platform charset cannot encode", unencodable,
                        List.of(" (java.io.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to another folder")),
                Arguments.of("quendralasvimotek.tmpdir the platform charset cannot encode", unencodableOwn,
                        List.of(" (quendralasvimotek.tmpdir) cannot be used here: java.nio.file.InvalidPathException: ",
                                "; set quendralasvimotek.tmpdir to another folder")),
                Arguments.of("useSystemLibrary=yes",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=yes"),
                        List.of("cannot load Quendralasvimotek: quendralasvimotek.useSystemLibrary is \"yes\", neither true nor false"
                                + " (no place tried)")),
                Arguments.of("useSystemLibrary=1, with quendralasvimotek.library set",
                        (Setup) (test, run) -> run.options("-Dquendralasvimotek.useSystemLibrary=1",
                                "-Dquendralasvimotek.library=" + Fixtures.BuildFiles.LIBRARY),
                        List.of("quendralasvimotek.useSystemLibrary is \"1\", neither true nor false")),
                Arguments.of("java.io.tmpdir writable by others, and XDG_CACHE_HOME under it",
                        (Setup) (test, run) -> {
                            Path shared = test.openToAll("shared", "rwxrwxrwx");
                            run.options("-Djava.io.tmpdir=" + shared).env("XDG_CACHE_HOME", shared.resolve("cache").toString());
                        },
                        List.of("the temporary folder {tmp}/shared (java.io.tmpdir) is not private: {tmp}/shared is writable"
                                        + " by others (rwxrwxrwx, owner root), and is not a sticky folder of root's,",
                                " and the cache folder {tmp}/shared/cache/quendralasvimotek cannot be used either: ",
                                "{tmp}/shared is writable by others",
                                "; set quendralasvimotek.tmpdir to a folder that only you (and root) can change, as every"
                                        + " folder above it")),
                Arguments.of("java.io.tmpdir a symbolic link to a private folder in one writable by others",
                        (Setup) (test, run) -> {
                            Path shared = test.openToAll("shared", "rwxrwxrwx");
                            Path inner = Files.createDirectory(shared.resolve("inner"));
                            run.options("-Djava.io.tmpdir=" + Files.createSymbolicLink(test.tmp.resolve("link"), inner))
                                    .env("XDG_CACHE_HOME", shared.resolve("cache").toString());
                        },
                        List.of("the temporary folder {tmp}/link (java.io.tmpdir) is not private: {tmp}/shared is writable"
                                + " by others (rwxrwxrwx, owner root)")),
                Arguments.of("java.io.tmpdir in a folder writable by others, and no cache folder to fall back to",
                        (Setup) (test, run) -> run.options("-Djava.io.tmpdir=" + test.openToAll("shared", "rwxrwxrwx"),
                                        "-Duser.home=?")
                                .env("HOME", "relative"),
                        List.of("{tmp}/shared is writable by others (rwxrwxrwx, owner root)",
                                "and the cache folder cannot be used either: ",
                                "no folder to make it in: XDG_CACHE_HOME is not set, HOME is not an absolute path (relative),"
                                        + " and user.home is not an absolute path (?)")));
    }

    /** Under the C locale the VM decodes file names as ASCII; an argument file carries the UTF-8 bytes whatever our own locale. */
    void unencodable(Run run, String property) throws IOException {
        Path arguments = tmp.resolve("unencodable.args");
        Files.write(arguments, ("-D" + property + "=" + tmp + "/caf\u00e9\n").getBytes(StandardCharsets.UTF_8));
        run.env("LC_ALL", "C").env("LANG", "C").options("@" + arguments);
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("failures")
    void everyFailureIsAnUnsatisfiedLinkErrorNamingTheCauseAndThePlacesTried(String name, Setup setup, List<String> parts)
            throws Exception {
        Run run = run();
        setup.apply(this, run);
        assertLinkError(run.go(), parts);
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(tmp.resolve("?")) || Files.exists(tmp.resolve("relative")), "made in the working folder");
        if (Files.exists(tmp.resolve("shared"))) {
            assertEquals(List.of(), Fixtures.entries(tmp.resolve("shared")).stream().filter(entry -> !entry.equals("inner")).collect(Collectors.toList()),
                    "written into it");
            if (Files.exists(tmp.resolve("shared/inner"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("shared/inner")));
        }
    }

    /** A folder of root's in {@link #tmp} with these permissions, whatever the umask. */
    Path openToAll(String name, String permissions) throws IOException {
        assumeTrue(UNIX, "modes of a Unix file system");
        Path folder = Files.createDirectories(tmp.resolve(name));
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString(permissions));
        return folder;
    }

    // Where the copy goes.

    static Stream<Arguments> copyFolders() {
        return Stream.of(
                Arguments.of("java.io.tmpdir relative to the working folder", List.of("-Djava.io.tmpdir=relative")),
                Arguments.of("quendralasvimotek.tmpdir relative, before a java.io.tmpdir that does not exist",
                        List.of("-Djava.io.tmpdir=missing", "-Dquendralasvimotek.tmpdir=relative")),
                Arguments.of("java.io.tmpdir a symbolic link to it", List.of("-Djava.io.tmpdir=link")));
    }

    /** A stale copy left in the folder shows that the copy went there: the scan after the load removes it. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("copyFolders")
    void theCopyGoesIntoTheFolderThePropertiesName(String name, List<String> options) throws Exception {
        Path folder = Files.createDirectory(tmp.resolve("relative"));
        if (options.contains("-Djava.io.tmpdir=link")) {
            assumeTrue(UNIX, "symbolic links as any user makes them");
            Files.createSymbolicLink(tmp.resolve("link"), folder.getFileName());
        }
        Path stale = staleCopy(folder);
        assertLoadedFromTheJar(run().options(options.toArray(new String[0])).go());
        assertFalse(Files.exists(stale), "stale copy left");
        Fixtures.assertNoCopyLeft(folder, 1);
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
    }

    // A temporary folder mounted noexec: the copy goes into the user's cache folder instead.

    static String privateMountProblem;

    /** The test mounts a tmpfs in a mount namespace of the child's own, so that no mount outlives it. */
    @BeforeAll
    static void probePrivateMount(@TempDir Path probe) throws Exception {
        try {
            Process process = new ProcessBuilder("unshare", "-m", "sh", "-c", "mount -t tmpfs -o noexec,size=1m tmpfs \"$0\"",
                    probe.toString()).redirectErrorStream(true).start();
            String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            privateMountProblem = process.waitFor() == 0 ? null : "unshare -m with mount -t tmpfs failed: " + output.strip();
        } catch (IOException e) {
            privateMountProblem = "cannot run unshare: " + e;
        }
    }

    Path noexec;

    /** Runs the child in a namespace of its own where {@link #noexec} is a tmpfs mounted noexec. */
    Run onNoexec() throws IOException {
        assumeTrue(privateMountProblem == null, privateMountProblem);
        // qemu-user translates the guest's code and maps none of it executable on the host.
        assumeTrue(Fixtures.javaLauncher().isEmpty(),
                "an emulated VM maps libraries without the host's exec permission, so noexec stops nothing there");
        noexec = Files.createDirectories(tmp.resolve("noexec mount"));
        return run().through("unshare", "-m", "sh", "-c",
                "mount -t tmpfs -o noexec,size=16m tmpfs \"$0\" && exec \"$@\"", noexec.toString());
    }

    /** XDG_CACHE_HOME, HOME and user.home as the child gets them: "relative" for a relative path, null for unset. */
    static Stream<Arguments> usableCaches() {
        return Stream.of(
                Arguments.of("java.io.tmpdir on it, the cache folder new under XDG_CACHE_HOME", "java.io.tmpdir",
                        "cache", "home", "cache/quendralasvimotek"),
                Arguments.of("quendralasvimotek.tmpdir on it", "quendralasvimotek.tmpdir", "cache", "home", "cache/quendralasvimotek"),
                Arguments.of("XDG_CACHE_HOME relative, so $HOME/.cache", "java.io.tmpdir", "relative", "home",
                        "home/.cache/quendralasvimotek"),
                Arguments.of("XDG_CACHE_HOME unset, HOME relative, so user.home/.cache", "java.io.tmpdir", null, "relative",
                        "user home/.cache/quendralasvimotek"),
                Arguments.of("HOME unset, so user.home/.cache", "java.io.tmpdir", null, null, "user home/.cache/quendralasvimotek"));
    }

    String environmentPath(String name) {
        return name == null || name.equals("relative") ? name : tmp.resolve(name).toString();
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("usableCaches")
    void aNoexecTemporaryFolderFallsBackToTheUsersCacheFolder(String name, String property, String xdgCache, String home,
            String cache) throws Exception {
        Files.createDirectories(tmp.resolve("user home"));
        Run run = onNoexec().options("-D" + property + "=" + noexec, "-Duser.home=" + tmp.resolve("user home"));
        run.env("XDG_CACHE_HOME", environmentPath(xdgCache)).env("HOME", environmentPath(home));
        assertLoadedFromTheJar(run.go());
        Path folder = tmp.resolve(cache);
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
        assertEquals(List.of(), Fixtures.entries(folder), "left in the cache folder");
        assertFalse(Files.exists(tmp.resolve("relative")), "a relative path used");
        assertEquals(List.of(), Fixtures.entries(noexec), "left under the mount point");
    }

    interface CacheSetup {
        void apply(Path cacheFolder, LoaderTest test) throws Exception;
    }

    static Stream<Arguments> unusableCaches() {
        return Stream.of(
                Arguments.of("a symbolic link",
                        (CacheSetup) (folder, test) -> Files.createSymbolicLink(folder,
                                Files.createDirectory(test.tmp.resolve("elsewhere"), PosixFilePermissions.asFileAttribute(
                                        PosixFilePermissions.fromString("rwx------")))),
                        "/cache/quendralasvimotek is a symbolic link"),
                Arguments.of("another user's", (CacheSetup) (folder, test) -> {
                    Files.createDirectory(folder);
                    try {
                        UserPrincipal nobody = folder.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
                        Files.setOwner(folder, nobody);
                    } catch (IOException notRoot) {
                        assumeTrue(false, "cannot give a folder to nobody: " + notRoot);
                    }
                }, "/cache/quendralasvimotek belongs to nobody, not to "),
                Arguments.of("writable by others", (CacheSetup) (folder, test) -> {
                    Files.createDirectory(folder);
                    Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxrwxrwx"));
                }, "/cache/quendralasvimotek is writable by others (rwxrwxrwx, owner root)"),
                Arguments.of("private, under a folder writable by others", (CacheSetup) (folder, test) -> {
                    Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
                    Files.setPosixFilePermissions(folder.getParent(), PosixFilePermissions.fromString("rwxrwxrwx"));
                }, "/cache is writable by others (rwxrwxrwx, owner root), and is not a sticky folder of root's"),
                Arguments.of("new, under a sticky folder of another user's", (CacheSetup) (folder, test) -> {
                    mode(folder.getParent(), 01777);
                    Files.setAttribute(folder.getParent(), "unix:uid", ATTACKER);
                }, "/cache belongs to " + ATTACKER + ", not to root (rwxrwxrwt)"),
                Arguments.of("on the noexec mount too", null, "failed to map segment"));
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "the cache folder {0}")
    @MethodSource("unusableCaches")
    void withNoUsableCacheFolderTheErrorNamesNoexecAndTheProperty(String name, CacheSetup setup, String reason) throws Exception {
        Run run = onNoexec().options("-Djava.io.tmpdir=" + noexec);
        if (setup == null) {
            run.env("XDG_CACHE_HOME", noexec.resolve("cache").toString());
        } else {
            Files.createDirectory(tmp.resolve("cache"));
            setup.apply(tmp.resolve("cache/quendralasvimotek"), this);
            run.env("XDG_CACHE_HOME", tmp.resolve("cache").toString());
        }
        assertLinkError(run.go(), List.of(
                "the temporary folder {tmp}/noexec mount (java.io.tmpdir) is mounted noexec, so the copy there cannot be mapped (",
                "and the cache folder ", reason,
                "; set quendralasvimotek.tmpdir to a folder that allows executing"));
        if (setup != null) {
            Path folder = tmp.resolve("cache/quendralasvimotek");
            if (Files.exists(folder)) assertEquals(List.of(), Fixtures.entries(folder.toRealPath()), "written into the refused folder");
            if (!Files.exists(folder, LinkOption.NOFOLLOW_LINKS)) {
                assertEquals(List.of(), Fixtures.entries(tmp.resolve("cache")), "made in the refused folder");
            }
        }
    }

    /** Other C libraries than glibc may say less than "failed to map segment": the loader asks the mount table too. */
    @EnabledOnOs(OS.LINUX)
    @Test
    void theMountTableTellsANoexecFolder() throws Exception {
        ChildJvm child = onNoexec().main("NoexecChild", noexec.toString(), noexec.resolve("in it").toString(), temp.toString()).go();
        assertEquals(0, child.exitCode, child.err());
        assertEquals("true\ntrue\nfalse\n", child.out());
    }

    // Under a security manager (Java 8 to 17, still used by older programs): the jar needs only the
    // permissions granted to it, whatever the code that first uses the class has.

    /** What docs/loading.md lists for the jar's own grant, with the cache folder under user.home. */
    static final String LISTED_PERMISSIONS = String.join("\n",
            "permission java.util.PropertyPermission \"quendralasvimotek.*\", \"read\";",
            "permission java.util.PropertyPermission \"java.io.tmpdir\", \"read\";",
            "permission java.util.PropertyPermission \"java.library.path\", \"read\";",
            "permission java.util.PropertyPermission \"user.home\", \"read\";",
            "permission java.util.PropertyPermission \"user.name\", \"read\";",
            "permission java.lang.RuntimePermission \"getenv.*\";",
            "permission java.lang.RuntimePermission \"getProtectionDomain\";",
            "permission java.lang.RuntimePermission \"accessUserInformation\";",
            "permission java.lang.RuntimePermission \"lookupUserInformation\";",
            "permission java.lang.RuntimePermission \"manageProcess\";",
            "permission java.lang.RuntimePermission \"loadLibrary.*\";",
            "permission java.io.FilePermission \"<<ALL FILES>>\", \"read\";",
            "permission java.io.FilePermission \"${java.io.tmpdir}${/}-\", \"read,write,delete\";",
            "permission java.io.FilePermission \"${user.home}${/}.cache\", \"read,write\";",
            "permission java.io.FilePermission \"${user.home}${/}.cache${/}-\", \"read,write,delete\";",
            "");

    static Stream<Arguments> grants() {
        return Stream.of(
                Arguments.of("AllPermission", "permission java.security.AllPermission;", null),
                Arguments.of("the permissions docs/loading.md lists", LISTED_PERMISSIONS, null),
                Arguments.of("nothing", "", "cannot load Quendralasvimotek: java.security.AccessControlException: access denied"
                        + " (\"java.util.PropertyPermission\" \"quendralasvimotek.useSystemLibrary\" \"read\")"));
    }

    @ParameterizedTest(name = "the jar granted {0}")
    @MethodSource("grants")
    void underASecurityManagerTheJarNeedsOnlyItsOwnPermissions(String name, String grant, String error) throws Exception {
        assumeTrue(Runtime.version().feature() < 24, "Java 24 and later have no security manager");
        Path policy = Files.writeString(tmp.resolve("loader.policy"),
                "grant codeBase \"" + Fixtures.BuildFiles.JAR.toUri() + "\" {\n" + grant + "};\n");
        ChildJvm child = run().options("-Djava.security.manager", "-Djava.security.policy=" + policy).go();
        if (error != null) {
            assertLinkError(child, List.of(error));
            return;
        }
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.RESULT, Fixtures.results(child));
        // Java 17 warns that the security manager is deprecated, before anything else.
        assertTrue(child.err().endsWith(Fixtures.TRACE_LINE), child.err());
        assertFalse(child.err().contains("Exception"), child.err());
        // Windows keeps the copy while the VM lives.
        if (UNIX) assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
    }

    // Another local user. The victim's VM runs as one uid, the attacker as another, neither with a
    // passwd entry: any folder on the way to the copy that the attacker can change must go unused.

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
        Path stale = Files.createDirectory(folder.resolve(PelsamorviqueCopy.PREFIX + Fixtures.endedPid() + "-1"));
        Files.writeString(stale.resolve(Fixtures.LIBRARY_FILE), "");
        return stale;
    }

    /** The victim's own home: its cache folder goes there. */
    Path victimHome;

    /** A child VM run as {@link #VICTIM}, with a home of its own; the test's folders are opened for it to look through. */
    Run asVictim() throws Exception {
        assumeTrue(UNIX, "users and modes of a Unix file system");
        assumeTrue(Integer.valueOf(0).equals(Files.getAttribute(Path.of("/proc/self"), "unix:uid")),
                "only root can run processes as two other users");
        assumeTrue(Fixtures.javaLauncher().isEmpty(),
                "the attacker is a program of the host, not of an emulated VM's machine");
        String closed = closedToOthers(Path.of(Fixtures.childJava()));
        assumeTrue(closed == null, "the child VM cannot run as another user: " + closed);
        mode(tmp, 0755);
        mode(temp, 0755);
        victimHome = Files.createDirectory(tmp.resolve("victim"));
        Files.setAttribute(victimHome, "unix:uid", VICTIM);
        mode(victimHome, 0700);
        return run().through(as(VICTIM).toArray(new String[0])).env("HOME", victimHome.toString());
    }

    /** The first folder above {@code file} that other users cannot pass through (a VM in root's own home), or null. */
    static String closedToOthers(Path file) throws IOException {
        for (Path at = file.toRealPath().getParent(); at != null; at = at.getParent()) {
            int mode = (Integer) Files.getAttribute(at, "unix:mode");
            if ((mode & 01) == 0) return at + " (" + Integer.toOctalString(mode & 07777) + ")";
        }
        return null;
    }

    /** The attacker's program, watching {@code folder}, until closed; what it did, for the messages. */
    static final class Attacker implements AutoCloseable {
        final Process process;
        final List<String> log = java.util.Collections.synchronizedList(new ArrayList<>());

        Attacker(Path folder, Path planted) throws IOException {
            List<String> command = new ArrayList<>(as(ATTACKER));
            command.addAll(List.of(Fixtures.swapAttacker(), folder.toString(), planted.toString(), Fixtures.LIBRARY_FILE));
            process = new ProcessBuilder(command).redirectErrorStream(true).start();
            java.io.BufferedReader out = new java.io.BufferedReader(
                    new java.io.InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
            String first = out.readLine();
            assertTrue(first != null && first.startsWith("watching "), "the attacker did not start: " + first);
            Thread reader = new Thread(() -> out.lines().forEach(log::add));
            reader.setDaemon(true);
            reader.start();
        }

        @Override
        public void close() {
            process.destroy();
            try {
                process.waitFor();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    static Stream<Arguments> foldersOthersCanRenameIn() {
        return Stream.of(
                Arguments.of("writable by all, not sticky (root's)", 0777, 0),
                Arguments.of("sticky, the attacker's", 01777, ATTACKER));
    }

    /**
     * The attacker moves each new copy folder aside and puts its own in its place, then renames its
     * library over the victim's once written. A loader that used such a folder would run it.
     */
    @ParameterizedTest(name = "a temporary folder {0}")
    @MethodSource("foldersOthersCanRenameIn")
    void anAttackerSwappingTheCopyFolderNeverGetsItsLibraryRun(String name, int mode, int owner) throws Exception {
        asVictim();
        assumeTrue(Fixtures.swapAttacker() != null, "no attacker program built");
        Path shared = folder(tmp.resolve("shared"), owner, mode);
        Path planted = plant(tmp.resolve("attacker"));
        try (Attacker attacker = new Attacker(shared, planted)) {
            for (int start = 1; start <= 3; start++) {
                ChildJvm child = asVictimAgain().options("-Djava.io.tmpdir=" + shared).go();
                assertFalse(child.err().contains(PLANTED_MARKER),
                        "the attacker's library ran in the victim's VM, start " + start + "; attacker: " + attacker.log);
                assertLoadedFromTheJar(child);
            }
        }
        assertEquals(List.of(), Fixtures.entries(shared).stream().filter(entry -> !entry.startsWith(".attacker-")).collect(Collectors.toList()),
                "the victim's VM used the folder");
    }

    /** A further victim run after {@link #asVictim}, with the same home. */
    Run asVictimAgain() {
        return run().through(as(VICTIM).toArray(new String[0])).env("HOME", victimHome.toString());
    }

    static Stream<Arguments> foldersOnlyTheUserCanChange() {
        return Stream.of(
                Arguments.of("a sticky folder of root's", 01777, 0),
                Arguments.of("the user's own folder, mode 700", 0700, VICTIM));
    }

    /** A stale copy of the victim's in the folder shows the copy went there: the scan after the load removes it. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("foldersOnlyTheUserCanChange")
    void aFolderOnlyTheUserAndRootCanChangeTakesTheCopy(String name, int mode, int owner) throws Exception {
        Run victim = asVictim();
        Path folder = folder(tmp.resolve("folder"), owner, mode);
        Path stale = staleCopy(folder);
        for (Path path : List.of(stale, stale.resolve(Fixtures.LIBRARY_FILE))) Files.setAttribute(path, "unix:uid", VICTIM);
        assertLoadedFromTheJar(victim.options("-Djava.io.tmpdir=" + folder).go());
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertFalse(Files.exists(victimHome.resolve(".cache")), "the copy went to the cache folder");
    }

    // Windows.

    @Test
    @EnabledOnOs(OS.WINDOWS)
    void theVmsOsNameAndArchNameTheWindowsX8664Library() throws Exception {
        assertEquals("windows-x86_64", PelsamorviquePlatform.name(System.getProperty("os.name"), System.getProperty("os.arch")),
                System.getProperty("os.name") + ", " + System.getProperty("os.arch"));
        ChildJvm child = run().go();
        assertLoadedFromTheJar(child);
        assertEquals("os.arch=" + System.getProperty("os.arch"), child.out().lines().findFirst().orElse(""));
    }

    /** Windows keeps a loaded DLL open, so the copy cannot go at once; the next start removes it once its VM has ended. */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void theCopyInTempStaysWhileTheVmLivesAndTheNextStartRemovesIt() throws Exception {
        List<String> firstCopy = copiesListed(run().tempFromEnvironment(temp).main("LoaderChild", "0", "--list-temp").go());
        assertEquals(1, firstCopy.size(), "the copy while its VM lives");
        assertEquals(List.of(firstCopy.get(0).split("/")[0]), Fixtures.entries(temp), "the copy after its VM ended");

        List<String> secondCopy = copiesListed(run().tempFromEnvironment(temp).main("LoaderChild", "0", "--list-temp").go());
        assertEquals(1, secondCopy.size(), "the first VM's copy removed, only the second's own: " + secondCopy);
        assertNotEquals(firstCopy, secondCopy);
        assertEquals(List.of(secondCopy.get(0).split("/")[0]), Fixtures.entries(temp));
    }

    /** The copies a LoaderChild with --list-temp saw in its temporary folder (the TEMP it was given) after loading from the jar. */
    static List<String> copiesListed(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.TRACE_LINE, child.err(), "only the trace line");
        assertTrue(Fixtures.results(child).startsWith(Fixtures.RESULT), child.out());
        List<String> copies = new ArrayList<>();
        child.out().lines().filter(line -> line.startsWith("temp: ")).forEach(line -> {
            String copy = line.substring("temp: ".length());
            assertTrue(copy.matches(PelsamorviqueCopy.PREFIX + "\\d+-\\d+/" + Fixtures.LIBRARY_FILE), copy);
            copies.add(copy);
        });
        return copies;
    }

    static Stream<Arguments> plantedDlls() {
        return Stream.of(
                Arguments.of("in the working folder", false, false),
                Arguments.of("in a folder on PATH", true, false),
                Arguments.of("in the working folder, useSystemLibrary=true", false, true),
                Arguments.of("in a folder on PATH, useSystemLibrary=true", true, true));
    }

    /** Windows looks for a DLL by name in the working folder and on PATH, which java.library.path holds too. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("plantedDlls")
    @EnabledOnOs(OS.WINDOWS)
    void aPlantedDllRunsOnlyWhenTheSystemLibraryIsAskedFor(String name, boolean onPath, boolean useSystemLibrary)
            throws Exception {
        Path planted = tmp.resolve("planted");
        plant(planted);
        Path work = onPath ? Files.createDirectory(tmp.resolve("work")) : planted;
        Run run = run().in(work);
        if (onPath) run.env("PATH", planted + File.pathSeparator + System.getenv("PATH"));
        if (useSystemLibrary) run.options("-Dquendralasvimotek.useSystemLibrary=true");
        ChildJvm child = run.go();
        if (useSystemLibrary) {
            assertPlanted(child);
        } else {
            assertLoadedFromTheJar(child);
        }
        assertEquals(useSystemLibrary, Files.exists(planted.resolve(DLL_MAIN_MARKER)), "DllMain of the planted DLL ran");
    }

    /** Lets Everyone add to the folder and delete in it, through its access list. */
    static Path openToEveryone(Path folder) throws IOException {
        Files.createDirectories(folder);
        AclFileAttributeView view = Files.getFileAttributeView(folder, AclFileAttributeView.class);
        List<AclEntry> acl = new ArrayList<>(view.getAcl());
        acl.add(0, AclEntry.newBuilder().setType(AclEntryType.ALLOW)
                .setPrincipal(folder.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("Everyone"))
                .setPermissions(AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA, AclEntryPermission.DELETE_CHILD)
                .build());
        view.setAcl(acl);
        return folder;
    }

    /**
     * A folder whose access list lets others change what is in it is not used: the copy goes to the
     * cache folder instead, and with that in it too, the error names who may change it.
     */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void aFolderOthersMayChangeByItsAccessListIsNotUsed() throws Exception {
        Path shared = openToEveryone(tmp.resolve("shared"));
        Path cache = Files.createDirectory(tmp.resolve("cache"));
        assertLoadedFromTheJar(run().options("-Dquendralasvimotek.tmpdir=" + shared).env("XDG_CACHE_HOME", cache.toString()).go());
        assertEquals(List.of(), Fixtures.entries(shared), "written into the folder others may change");
        assertEquals(1, Fixtures.entries(cache.resolve("quendralasvimotek")).size(), "the copy Windows keeps, in the cache folder");

        ChildJvm refused = run().options("-Dquendralasvimotek.tmpdir=" + shared)
                .env("XDG_CACHE_HOME", shared.resolve("cache").toString()).go();
        assertLinkError(refused, List.of("the temporary folder " + shared + " (quendralasvimotek.tmpdir) is not private: "
                        + shared + " lets \\Everyone [",
                "and the cache folder " + shared.resolve("cache").resolve("quendralasvimotek") + " cannot be used either: "
                        + shared + " lets \\Everyone [",
                "; set quendralasvimotek.tmpdir to a folder that only you (and SYSTEM and Administrators) can change"));
        assertEquals(List.of(), Fixtures.entries(shared), "written into the folder others may change");
    }

    /** On the command line, which the Windows launcher reads in the ANSI code page: letters it holds. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"with spaces in it", "caf\u00e9 \u00fcber \u00c5ngstr\u00f6m"})
    @EnabledOnOs(OS.WINDOWS)
    void quendralasvimotekTmpdirMayHoldSpacesAndLettersBeyondAscii(String name) throws Exception {
        Path folder = Files.createDirectory(tmp.resolve(name));
        assertLoadedFromTheJar(run().options("-Dquendralasvimotek.tmpdir=" + folder).go());
        assertEquals(1, Fixtures.entries(folder).size(), "the copy went there and stays: " + Fixtures.entries(folder));
        Fixtures.assertNoCopyLeft(folder, 1);
    }

    /**
     * Java 11 and 17 hand the VM a library's path in the ANSI code page, so no library loads from a
     * folder whose name it lacks: the loader fails as it should, with an UnsatisfiedLinkError naming
     * the copy, and leaves nothing there. (The name comes in a properties file, past the launcher.)
     */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void aTmpdirBeyondTheAnsiCodePageFailsWithALinkErrorAndLeavesNothing() throws Exception {
        String name = "\u03bb \u0436 \u6f22\u5b57";
        assumeTrue(!java.nio.charset.Charset.forName(System.getProperty("sun.jnu.encoding")).newEncoder().canEncode(name),
                "the ANSI code page " + System.getProperty("sun.jnu.encoding") + " holds " + name);
        Path folder = Files.createDirectory(tmp.resolve(name));
        Path properties = tmp.resolve("tmpdir.properties");
        Properties tmpdir = new Properties();
        tmpdir.setProperty("quendralasvimotek.tmpdir", folder.toString());
        try (Writer out = Files.newBufferedWriter(properties, StandardCharsets.UTF_8)) {
            tmpdir.store(out, null);
        }
        assertLinkError(run().main("LoaderChild", "--properties", properties.toString(), "0").go(),
                List.of("cannot load Quendralasvimotek from the copy of native/windows-x86_64/" + Fixtures.LIBRARY_FILE, " failed: "));
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
    }
}
