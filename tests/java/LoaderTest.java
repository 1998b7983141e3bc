import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.File;
import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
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
    static final Path LIBRARY = Path.of(System.getProperty("pelsamorvique.test.library"));
    static final Path PLANTED = Path.of(System.getProperty("pelsamorvique.test.plantedLibrary"));
    static final String LIBRARY_FILE = System.mapLibraryName("Quendralasvimotek");
    static final String PLANTED_MARKER = "PLANTED LIBRARY LOADED" + PelsamorviqueTest.NATIVE_NEWLINE;
    /** The planted Windows DLL's DllMain leaves this file beside it: it ran, whatever it was loaded for. */
    static final String DLL_MAIN_MARKER = LIBRARY_FILE + ".ran";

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
            command.addAll(List.of("-cp", JarTest.classPath(JarTest.JAR, JarTest.TESTS_JAR), mainClass));
            command.addAll(arguments);
            return ChildJvm.java(command, process -> {
                process.directory(folder.toFile());
                process.environment().remove("XDG_CACHE_HOME");
                process.environment().putAll(environment);
                process.command().addAll(0, before);
            });
        }
    }

    Run run() {
        return new Run();
    }

    static void assertLoadedFromTheJar(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals(JarTest.RESULT, JarTest.results(child));
        assertEquals(PelsamorviqueTest.TRACE_LINE, child.err(), "only the trace line");
    }

    static void assertPlanted(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals("[99]" + System.lineSeparator(), JarTest.results(child));
        assertEquals(PLANTED_MARKER, child.err());
    }

    void assertLinkError(ChildJvm child, List<String> parts) {
        assertNotEquals(0, child.exitCode, child.out());
        String err = child.err();
        // The VM may warn before, as about a file that is no library: "might have disabled stack guard".
        assertTrue(err.contains("Exception in thread \"main\" java.lang.UnsatisfiedLinkError: "), err);
        assertFalse(err.contains("ExceptionInInitializerError"), err);
        for (String part : parts) assertTrue(err.contains(part.replace("{tmp}", tmp.toString())), part + " in " + err);
        assertFalse(err.contains(PelsamorviqueTest.TRACE_LINE.strip()), "the filter ran");
        assertFalse(err.contains(PLANTED_MARKER), "the planted library ran");
    }

    Path plant(Path folder) throws IOException {
        Files.createDirectories(folder);
        return Files.copy(PLANTED, folder.resolve(LIBRARY_FILE));
    }

    static List<String> entries(Path folder) throws IOException {
        return JarTest.entries(folder);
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
        assertEquals(List.of(), entries(temp), "left in the temporary folder");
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
                : relative ? Files.copy(LIBRARY, Files.createDirectory(tmp.resolve("built")).resolve(LIBRARY_FILE))
                : LIBRARY;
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
        if (PelsamorviqueTest.WINDOWS) assertEquals(planted, Files.exists(file.resolveSibling(DLL_MAIN_MARKER)));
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
                                "; set quendralasvimotek.tmpdir to another folder")));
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
        assertEquals(List.of(), entries(temp), "left in the temporary folder");
    }

    // Where the copy goes.

    static Stream<Arguments> copyFolders() {
        return Stream.of(
                Arguments.of("java.io.tmpdir relative to the working folder", List.of("-Djava.io.tmpdir=relative")),
                Arguments.of("quendralasvimotek.tmpdir relative, before a java.io.tmpdir that does not exist",
                        List.of("-Djava.io.tmpdir=missing", "-Dquendralasvimotek.tmpdir=relative")));
    }

    /** A stale copy left in the folder shows that the copy went there: the scan after the load removes it. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("copyFolders")
    void theCopyGoesIntoTheFolderThePropertiesName(String name, List<String> options) throws Exception {
        Path folder = Files.createDirectory(tmp.resolve("relative"));
        Path stale = Files.createDirectory(folder.resolve(NativeLoader.PREFIX + NativeLoaderTest.endedPid() + "-1"));
        Files.writeString(stale.resolve(LIBRARY_FILE), "");
        assertLoadedFromTheJar(run().options(options.toArray(new String[0])).go());
        assertFalse(Files.exists(stale), "stale copy left");
        JarTest.assertNoCopyLeft(folder, 1);
        assertEquals(List.of(), entries(temp), "left in the temporary folder");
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
        assumeTrue(System.getProperty("pelsamorvique.test.javaLauncher", "").trim().isEmpty(),
                "an emulated VM maps libraries without the host's exec permission, so noexec stops nothing there");
        noexec = Files.createDirectories(tmp.resolve("noexec mount"));
        return run().through("unshare", "-m", "sh", "-c",
                "mount -t tmpfs -o noexec,size=16m tmpfs \"$0\" && exec \"$@\"", noexec.toString());
    }

    static Stream<Arguments> usableCaches() {
        return Stream.of(
                Arguments.of("java.io.tmpdir on it, the cache folder new under XDG_CACHE_HOME", "java.io.tmpdir", "cache",
                        "cache/quendralasvimotek"),
                Arguments.of("quendralasvimotek.tmpdir on it", "quendralasvimotek.tmpdir", "cache", "cache/quendralasvimotek"),
                Arguments.of("XDG_CACHE_HOME relative, so ~/.cache", "java.io.tmpdir", null, "home/.cache/quendralasvimotek"));
    }

    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("usableCaches")
    void aNoexecTemporaryFolderFallsBackToTheUsersCacheFolder(String name, String property, String xdgCache, String cache)
            throws Exception {
        Run run = onNoexec().options("-D" + property + "=" + noexec, "-Duser.home=" + tmp.resolve("home"));
        run.env("XDG_CACHE_HOME", xdgCache == null ? "cache" : tmp.resolve(xdgCache).toString());
        assertLoadedFromTheJar(run.go());
        Path folder = tmp.resolve(cache);
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
        assertEquals(List.of(), entries(folder), "left in the cache folder");
        if (xdgCache == null) assertFalse(Files.exists(tmp.resolve("cache")), "a relative XDG_CACHE_HOME used");
        assertEquals(List.of(), entries(noexec), "left under the mount point");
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
                }, "/cache/quendralasvimotek is writable by others (rwxrwxrwx)"),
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
            assertEquals(List.of(), entries(folder.toRealPath()), "written into the refused folder");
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

    // Windows.

    @Test
    @EnabledOnOs(OS.WINDOWS)
    void theVmsOsNameAndArchNameTheWindowsX8664Library() throws Exception {
        assertEquals("windows-x86_64", NativeLoader.platform(System.getProperty("os.name"), System.getProperty("os.arch")),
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
        assertEquals(List.of(firstCopy.get(0).split("/")[0]), entries(temp), "the copy after its VM ended");

        List<String> secondCopy = copiesListed(run().tempFromEnvironment(temp).main("LoaderChild", "0", "--list-temp").go());
        assertEquals(1, secondCopy.size(), "the first VM's copy removed, only the second's own: " + secondCopy);
        assertNotEquals(firstCopy, secondCopy);
        assertEquals(List.of(secondCopy.get(0).split("/")[0]), entries(temp));
    }

    /** The copies a LoaderChild with --list-temp saw in its temporary folder (the TEMP it was given) after loading from the jar. */
    static List<String> copiesListed(ChildJvm child) {
        assertEquals(0, child.exitCode, child.err());
        assertEquals(PelsamorviqueTest.TRACE_LINE, child.err(), "only the trace line");
        assertTrue(JarTest.results(child).startsWith(JarTest.RESULT), child.out());
        List<String> copies = new ArrayList<>();
        child.out().lines().filter(line -> line.startsWith("temp: ")).forEach(line -> {
            String copy = line.substring("temp: ".length());
            assertTrue(copy.matches(NativeLoader.PREFIX + "\\d+-\\d+/" + LIBRARY_FILE), copy);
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

    /** On the command line, which the Windows launcher reads in the ANSI code page: letters it holds. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"with spaces in it", "caf\u00e9 \u00fcber \u00c5ngstr\u00f6m"})
    @EnabledOnOs(OS.WINDOWS)
    void quendralasvimotekTmpdirMayHoldSpacesAndLettersBeyondAscii(String name) throws Exception {
        Path folder = Files.createDirectory(tmp.resolve(name));
        assertLoadedFromTheJar(run().options("-Dquendralasvimotek.tmpdir=" + folder).go());
        assertEquals(1, entries(folder).size(), "the copy went there and stays: " + entries(folder));
        JarTest.assertNoCopyLeft(folder, 1);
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
                List.of("cannot load Quendralasvimotek from the copy of native/windows-x86_64/" + LIBRARY_FILE, " failed: "));
        assertEquals(List.of(), entries(folder), "left in " + folder);
    }
}
