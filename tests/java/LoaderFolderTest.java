import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.Writer;
import java.nio.charset.StandardCharsets;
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
import java.util.List;
import java.util.Properties;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * Where the copy goes, in a child VM: the folder the properties name, the cache folder when the
 * temporary folder cannot take it (missing, full, read-only, noexec, shared), and on Windows the
 * folders an access list or the code page rules out.
 */
class LoaderFolderTest extends LoaderFixture {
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

    // A temporary folder that cannot take the copy: it goes into the user's cache folder instead.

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
        // qemu-user translates the guest's code and maps none of it executable on the host.
        assumeTrue(Fixtures.javaLauncher().isEmpty(),
                "an emulated VM maps libraries without the host's exec permission, so noexec stops nothing there");
        noexec = Files.createDirectories(tmp.resolve("noexec mount"));
        return onMount(noexec, "noexec,size=16m", "");
    }

    /** Runs the child in a namespace of its own where {@code folder} is a tmpfs of these options, after {@code then} ran in it. */
    Run onMount(Path folder, String options, String then) throws IOException {
        assumeTrue(privateMountProblem == null, privateMountProblem);
        return run().through("unshare", "-m", "sh", "-c",
                "mount -t tmpfs -o " + options + " tmpfs \"$0\" && " + then + " exec \"$@\"", folder.toString());
    }

    interface Start {
        Run apply(LoaderFolderTest test) throws Exception;
    }

    static Stream<Arguments> temporaryFoldersPassedOver() {
        return Stream.of(
                Arguments.of("java.io.tmpdir missing",
                        (Start) test -> test.run().options("-Djava.io.tmpdir=" + test.tmp.resolve("missing"))),
                Arguments.of("java.io.tmpdir the platform charset cannot encode", (Start) test -> {
                    Run run = test.run();
                    test.unencodable(run, "java.io.tmpdir");
                    return run;
                }),
                Arguments.of("java.io.tmpdir writable by others",
                        (Start) test -> test.run().options("-Djava.io.tmpdir=" + test.openToAll("shared", "rwxrwxrwx"))),
                Arguments.of("java.io.tmpdir full", (Start) test -> test.onMount(test.mountPoint(), "size=1m",
                        "{ dd if=/dev/zero of=\"$0/filler\" bs=64k 2>/dev/null; };").options("-Djava.io.tmpdir=" + test.mountPoint())),
                Arguments.of("java.io.tmpdir read-only", (Start) test -> test.onMount(test.mountPoint(), "ro,size=1m", "")
                        .options("-Djava.io.tmpdir=" + test.mountPoint())));
    }

    Path mountPoint() throws IOException {
        return Files.createDirectories(tmp.resolve("mount point"));
    }

    /** Whatever keeps the copy out of the temporary folder, the cache folder takes it, and nothing is left in either. */
    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "{0}")
    @MethodSource("temporaryFoldersPassedOver")
    void aTemporaryFolderThatCannotTakeTheCopyFallsBackToTheCacheFolder(String name, Start start) throws Exception {
        Path cache = tmp.resolve("cache");
        assertLoadedFromTheJar(start.apply(this).env("XDG_CACHE_HOME", cache.toString()).go());
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(cache.resolve("quendralasvimotek"))));
        assertEquals(List.of(), Fixtures.entries(cache.resolve("quendralasvimotek")), "left in the cache folder");
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(tmp.resolve("missing")), "the missing folder made");
        if (Files.exists(tmp.resolve("shared"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("shared")), "written into it");
    }

    /**
     * XDG_CACHE_HOME, HOME and user.home as the child gets them: "relative" for a relative path,
     * null for unset; "home" is made, "no home" is not.
     */
    static Stream<Arguments> usableCaches() {
        return Stream.of(
                Arguments.of("java.io.tmpdir on it, the cache folder new under XDG_CACHE_HOME", "java.io.tmpdir",
                        "cache", "home", "cache/quendralasvimotek"),
                Arguments.of("XDG_CACHE_HOME relative, so $HOME/.cache", "java.io.tmpdir", "relative", "home",
                        "home/.cache/quendralasvimotek"),
                Arguments.of("XDG_CACHE_HOME unset, HOME relative, so user.home/.cache", "java.io.tmpdir", null, "relative",
                        "user home/.cache/quendralasvimotek"),
                Arguments.of("HOME unset, so user.home/.cache", "java.io.tmpdir", null, null, "user home/.cache/quendralasvimotek"),
                Arguments.of("HOME a folder that does not exist, so user.home/.cache", "java.io.tmpdir", null, "no home",
                        "user home/.cache/quendralasvimotek"));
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
        Files.createDirectories(tmp.resolve("home"));
        Run run = onNoexec().options("-D" + property + "=" + noexec, "-Duser.home=" + tmp.resolve("user home"));
        run.env("XDG_CACHE_HOME", environmentPath(xdgCache)).env("HOME", environmentPath(home));
        assertLoadedFromTheJar(run.go());
        Path folder = tmp.resolve(cache);
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
        assertEquals(List.of(), Fixtures.entries(folder), "left in the cache folder");
        assertFalse(Files.exists(tmp.resolve("relative")), "a relative path used");
        assertFalse(Files.exists(tmp.resolve("no home")), "the home folder made");
        assertEquals(List.of(), Fixtures.entries(noexec), "left under the mount point");
    }

    /** Named by quendralasvimotek.tmpdir, a noexec folder is an error of its own: the cache folder is not tried. */
    @EnabledOnOs(OS.LINUX)
    @Test
    void quendralasvimotekTmpdirOnANoexecMountIsAnErrorAndTheCacheFolderIsNotTried() throws Exception {
        Path cache = tmp.resolve("cache");
        Run run = onNoexec().options("-Dquendralasvimotek.tmpdir=" + noexec).env("XDG_CACHE_HOME", cache.toString());
        assertLinkError(run.go(), List.of(
                ": the temporary folder {tmp}/noexec mount (quendralasvimotek.tmpdir) is mounted noexec, so the copy there cannot"
                        + " be mapped (",
                "; set quendralasvimotek.tmpdir to a folder that allows executing\n"));
        assertFalse(Files.exists(cache), "the cache folder made");
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
    }

    /**
     * Whatever the umask, the folders the loader makes are the user's to use, 700 (one of 000 or 500
     * would break other programs), and a folder that was there keeps its mode. The copy's own
     * modes: PelsamorviqueCopyTest.
     */
    @EnabledOnOs(OS.LINUX)
    @ParameterizedTest(name = "umask {0}")
    @ValueSource(strings = {"277", "777"})
    void theLoaderSetsTheModesOfWhatItMakesAndOnlyThoseWhateverTheUmask(String umask) throws Exception {
        Path existing = Files.createDirectory(tmp.resolve("existing"));
        mode(existing, 0751);
        Path cache = existing.resolve("cache");
        ChildJvm child = run().through("sh", "-c", "umask " + umask + " && exec \"$@\"", "sh")
                .options("-Djava.io.tmpdir=" + tmp.resolve("missing"))
                .env("XDG_CACHE_HOME", cache.toString())
                .main("LoaderChild", "0", "--modes", existing.toString()).go();
        assertEquals(0, child.exitCode, child.err());
        assertEquals(Fixtures.TRACE_LINE, child.err(), "only the trace line");
        List<String> modes = child.out().lines().filter(line -> line.startsWith("mode: ")).collect(Collectors.toList());
        assertEquals(List.of("mode: . rwxr-x--x", "mode: cache rwx------", "mode: cache/quendralasvimotek rwx------"), modes);
        assertEquals(List.of(), Fixtures.entries(cache.resolve("quendralasvimotek")), "left in the cache folder");
    }

    interface CacheSetup {
        void apply(Path cacheFolder, LoaderFolderTest test) throws Exception;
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
                }, "/cache/quendralasvimotek is writable by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it)"),
                Arguments.of("private, under a folder writable by others", (CacheSetup) (folder, test) -> {
                    Files.createDirectory(folder, PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
                    Files.setPosixFilePermissions(folder.getParent(), PosixFilePermissions.fromString("rwxrwxrwx"));
                }, "/cache is writable by its group and by others (rwxrwxrwx, owner root; chmod go-w closes it), and is not a"
                        + " sticky folder of root's"),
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
                "; set quendralasvimotek.tmpdir to a folder that allows executing" + OR_LIBRARY));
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

    /**
     * Two VMs in pid namespaces of their own (containers sharing the host's /tmp) share the
     * temporary folder. The first makes its copy and is stopped before it loads it; the second,
     * loading the library, scans the folder, where the first's pid names no process or another
     * one: the first's copy must stay, and load once the first goes on.
     */
    @Test
    void aCopyOfAVmInAnotherPidNamespaceStaysWhileThatVmLives() throws Exception {
        assumeTrue(UNIX, "pid namespaces");
        String unshare = unshareProblem();
        assumeTrue(unshare == null, unshare);
        List<String> ownNamespace = List.of("unshare", "-p", "-f", "--mount-proc");
        // The first VM's pid in its namespace after 150 others, above the threads of the second,
        // which is pid 1 in its own: there the first's pid names no process.
        ProcessBuilder first = ChildJvm.javaProcess(List.of("-XX:-UsePerfData", "-cp",
                Fixtures.classPath(Fixtures.BuildFiles.JAR, Fixtures.BuildFiles.TESTS_JAR), "CopyChild", "make", temp.toString()));
        first.command().addAll(0, ownNamespace);
        first.command().addAll(ownNamespace.size(), List.of("sh", "-c", "for i in $(seq 150); do /bin/true; done; \"$@\"; exit $?", "sh"));
        first.redirectError(tmp.resolve("first.err").toFile());
        Process process = first.start();
        try {
            String made = new java.io.BufferedReader(new java.io.InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8)).readLine();
            assertTrue(made != null && made.startsWith("copy: "), "no copy made: " + made + " " + Files.readString(tmp.resolve("first.err")));
            Path copy = temp.resolve(Path.of(made.substring("copy: ".length())).getFileName());
            long vm = process.descendants().filter(p -> p.info().command().map(c -> !c.endsWith("sh") && !c.endsWith("unshare")).orElse(false))
                    .mapToLong(ProcessHandle::pid).findFirst().orElseThrow();
            signal("STOP", vm);
            try {
                ChildJvm second = run().through(ownNamespace.toArray(new String[0])).main("CopyChild", "scan").go();
                assertEquals(0, second.exitCode, second.err());
                assertEquals(List.of(copy.getFileName().toString()), Fixtures.entries(temp), "the second VM's scan removed the first's copy");
                assertEquals(List.of(Fixtures.LIBRARY_FILE, PelsamorviqueCopyName.LOCK_FILE), Fixtures.entries(copy));
            } finally {
                signal("CONT", vm);
            }
            try (java.io.OutputStream input = process.getOutputStream()) {
                input.write('\n');
            }
            String result = new java.io.BufferedReader(new java.io.InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8)).readLine();
            assertEquals(0, process.waitFor(), Files.readString(tmp.resolve("first.err")));
            assertEquals(Fixtures.RESULT.strip(), String.valueOf(result).strip());
            assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        } finally {
            process.destroyForcibly();
        }
    }

    /** Why this test cannot start a VM in a pid namespace of its own, or null when it can. */
    static String unshareProblem() {
        try {
            Process process = new ProcessBuilder("unshare", "-p", "-f", "--mount-proc", "true").redirectErrorStream(true).start();
            String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            return process.waitFor() == 0 ? null : "unshare -p -f --mount-proc is not permitted here: " + output.strip();
        } catch (IOException | InterruptedException e) {
            return "cannot run unshare: " + e;
        }
    }

    static void signal(String signal, long pid) throws Exception {
        assertEquals(0, new ProcessBuilder("kill", "-" + signal, Long.toString(pid)).inheritIO().start().waitFor(), "kill -" + signal);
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
        child.out().lines().filter(line -> line.startsWith("temp: ") && !line.endsWith("/" + PelsamorviqueCopyName.LOCK_FILE)).forEach(line -> {
            String copy = line.substring("temp: ".length());
            String[] parts = copy.split("/");
            assertTrue(parts.length == 2 && PelsamorviqueCopyName.pidOf(parts[0]) >= 0 && parts[1].equals(Fixtures.LIBRARY_FILE), copy);
            copies.add(copy);
        });
        return copies;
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
     * A temporary folder whose access list lets others change what is in it is not used: the copy
     * goes to the cache folder instead, and with that in it too, the error names who may change it.
     * Named by quendralasvimotek.tmpdir, it is refused with that reason, the cache folder untried.
     */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void aFolderOthersMayChangeByItsAccessListIsNotUsed() throws Exception {
        Path shared = openToEveryone(tmp.resolve("shared"));
        Path cache = Files.createDirectory(tmp.resolve("cache"));
        assertLoadedFromTheJar(run().options("-Djava.io.tmpdir=" + shared).env("XDG_CACHE_HOME", cache.toString()).go());
        assertEquals(List.of(), Fixtures.entries(shared), "written into the folder others may change");
        assertEquals(1, Fixtures.entries(cache.resolve("quendralasvimotek")).size(), "the copy Windows keeps, in the cache folder");

        ChildJvm refused = run().options("-Djava.io.tmpdir=" + shared)
                .env("XDG_CACHE_HOME", shared.resolve("cache").toString()).go();
        assertLinkError(refused, List.of("the temporary folder " + shared + " (java.io.tmpdir) is not private: "
                        + shared + " lets \\Everyone [",
                "and the cache folder " + shared.resolve("cache").resolve("quendralasvimotek") + " cannot be used either: "
                        + shared + " lets \\Everyone [",
                "; set quendralasvimotek.tmpdir to a folder that only you (and SYSTEM and Administrators) can change"
                        + ", as every folder above it" + OR_LIBRARY));
        assertEquals(List.of(), Fixtures.entries(shared), "written into the folder others may change");

        Path otherCache = Files.createDirectory(tmp.resolve("other cache"));
        ChildJvm chosen = run().options("-Dquendralasvimotek.tmpdir=" + shared).env("XDG_CACHE_HOME", otherCache.toString()).go();
        assertLinkError(chosen, List.of("the temporary folder " + shared + " (quendralasvimotek.tmpdir) is not private: "
                + shared + " lets \\Everyone [", "; set quendralasvimotek.tmpdir to a folder that only you (and SYSTEM and"
                + " Administrators) can change, as every folder above it"));
        assertEquals(List.of(), Fixtures.entries(otherCache), "the cache folder tried");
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

    /** Letters the ANSI code page lacks, in a folder's name. */
    static final String BEYOND_THE_CODE_PAGE = "\u03bb \u0436 \u6f22\u5b57";

    /** A new folder whose name the ANSI code page cannot hold. */
    Path beyondTheCodePage(String name) throws IOException {
        assumeTrue(!java.nio.charset.Charset.forName(System.getProperty("sun.jnu.encoding")).newEncoder().canEncode(BEYOND_THE_CODE_PAGE),
                "the ANSI code page " + System.getProperty("sun.jnu.encoding") + " holds " + BEYOND_THE_CODE_PAGE);
        return Files.createDirectory(tmp.resolve(name + " " + BEYOND_THE_CODE_PAGE));
    }

    /** LoaderChild 0, given quendralasvimotek.tmpdir in a properties file, past the launcher. */
    Run withTmpdir(Path folder) throws IOException {
        Path properties = tmp.resolve("tmpdir.properties");
        Properties tmpdir = new Properties();
        tmpdir.setProperty("quendralasvimotek.tmpdir", folder.toString());
        try (Writer out = Files.newBufferedWriter(properties, StandardCharsets.UTF_8)) {
            tmpdir.store(out, null);
        }
        return run().main("LoaderChild", "--properties", properties.toString(), "0");
    }

    /**
     * Java 11 and 17 hand the system a library's path in the ANSI code page, so no library loads
     * from a folder whose name it lacks: the loader sees that before copying, and the copy goes to
     * the cache folder instead. With that beyond the code page too, the error names the property
     * that helps, and neither folder is written.
     */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void aTemporaryFolderBeyondTheAnsiCodePageIsPassedOverBeforeCopying() throws Exception {
        Path folder = beyondTheCodePage("temp");
        Path cache = Files.createDirectory(tmp.resolve("cache"));
        assertLoadedFromTheJar(run().tempFromEnvironment(folder).env("XDG_CACHE_HOME", cache.toString()).go());
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertEquals(1, Fixtures.entries(cache.resolve("quendralasvimotek")).size(), "the copy Windows keeps, in the cache folder");

        Path otherCache = beyondTheCodePage("cache");
        assertLinkError(run().tempFromEnvironment(folder).env("XDG_CACHE_HOME", otherCache.toString()).go(), List.of(
                "cannot load Quendralasvimotek from the copy of native/windows-x86_64/" + Fixtures.LIBRARY_FILE,
                // The child writes the folders' names in the code page too, with a ? for each letter it lacks.
                " (java.io.tmpdir) cannot hold a loadable copy: ",
                " has letters that " + System.getProperty("sun.jnu.encoding") + ", the file-name encoding (sun.jnu.encoding), lacks,"
                        + " and the cache folder ",
                "quendralasvimotek cannot be used either: ",
                "; set quendralasvimotek.tmpdir to a folder whose path has only letters of "
                        + System.getProperty("sun.jnu.encoding") + OR_LIBRARY));
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertEquals(List.of(), Fixtures.entries(otherCache), "left in " + otherCache);
    }

    /** Named by quendralasvimotek.tmpdir, such a folder is an error at once: the cache folder is not tried. */
    @Test
    @EnabledOnOs(OS.WINDOWS)
    void quendralasvimotekTmpdirBeyondTheAnsiCodePageIsAnErrorAndTheCacheFolderIsNotTried() throws Exception {
        Path folder = beyondTheCodePage("temp");
        Path cache = Files.createDirectory(tmp.resolve("cache"));
        assertLinkError(withTmpdir(folder).env("XDG_CACHE_HOME", cache.toString()).go(), List.of(
                " (quendralasvimotek.tmpdir) cannot hold a loadable copy: ",
                " has letters that " + System.getProperty("sun.jnu.encoding") + ", the file-name encoding (sun.jnu.encoding), lacks;"
                        + " set quendralasvimotek.tmpdir to a folder whose path has only letters of "
                        + System.getProperty("sun.jnu.encoding")));
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertEquals(List.of(), Fixtures.entries(cache), "the cache folder tried");
    }
}
