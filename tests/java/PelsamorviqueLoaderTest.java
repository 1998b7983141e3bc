import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.URL;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.stream.IntStream;
import java.util.List;
import java.util.Set;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The loader's parts that a child VM cannot show: the platform's name, the copy's directory, which
 * folders are safe, and what a later start removes.
 */
class PelsamorviqueLoaderTest {
    static final String LIBRARY_FILE = System.mapLibraryName("Quendralasvimotek");

    @TempDir
    Path tmp;

    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, linux-x86_64",
        "Linux, x86_64, linux-x86_64",
        "Linux, i386, linux-x86",
        "Linux, i686, linux-x86",
        "Linux, x86, linux-x86",
        "Windows 10, x86, windows-x86",
        "Windows Server 2019, i486, windows-x86",
        "Windows 11, amd64, windows-x86_64",
        "Windows XP, i586, windows-x86",
        "Windows 11, x86_64, windows-x86_64",
        "Windows 11, aarch64, windows-aarch64",
        "Windows 11, arm64, windows-aarch64",
        "Linux, aarch64, linux-aarch64",
        "Linux, arm64, linux-aarch64",
        "Linux, ppc64le, linux-ppc64le",
        "Linux, ppc64, linux-ppc64",
        "Linux, s390x, linux-s390x",
        "Linux, s390, linux-s390",
        "Mac OS X, aarch64, macos-aarch64",
        "Mac OS X, arm64, macos-aarch64",
        "Mac OS X, x86_64, macos-x86_64",
        "Mac OS X, amd64, macos-x86_64",
        "macOS, aarch64, macos-aarch64",
        "SunOS, sparcv9, sunos-sparcv9"})
    void platformNamesMatchTheJarsFolders(String osName, String osArch, String platform) {
        assertEquals(platform, PelsamorviquePlatform.name(osName, osArch));
    }

    static Stream<Arguments> shippedPlatforms() throws IOException {
        return Fixtures.platformsTable().stream().map(row -> Arguments.of(row.platform, row.osName, row.osArch));
    }

    /** Each shipped platform's jar folder, from what a VM there reports. */
    @ParameterizedTest(name = "{0}: os.name {1}, os.arch {2}")
    @MethodSource("shippedPlatforms")
    void eachShippedPlatformIsNamedFromWhatItsVmReports(String platform, String osName, String osArch) {
        assertEquals(platform, PelsamorviquePlatform.name(osName, osArch));
    }

    static URL libraryInTheJar() {
        String platform = PelsamorviquePlatform.name(System.getProperty("os.name"), System.getProperty("os.arch"));
        URL url = PelsamorviqueLoader.class.getResource("/native/" + platform + "/" + LIBRARY_FILE);
        assertTrue(url != null && url.getProtocol().equals("jar"), "the jar's library for " + platform + ": " + url);
        return url;
    }

    static byte[] libraryBytes() throws IOException {
        try (InputStream in = libraryInTheJar().openStream()) {
            return in.readAllBytes();
        }
    }

    @Test
    void eachCopyGetsANewOwnerOnlyDirectoryThatClosingRemoves() throws IOException {
        byte[] expected = libraryBytes();
        PelsamorviqueCopy first = PelsamorviqueCopy.extract(expected, tmp, LIBRARY_FILE);
        PelsamorviqueCopy second = PelsamorviqueCopy.extract(expected, tmp, LIBRARY_FILE);
        assertNotEquals(first.directory(), second.directory());
        for (PelsamorviqueCopy copy : List.of(first, second)) {
            assertEquals(tmp, copy.directory().getParent());
            assertEquals(ProcessHandle.current().pid(), PelsamorviqueCopyName.pidOf(copy.directory().getFileName().toString()),
                    copy.directory().toString());
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.directory())));
            assertEquals("r-x------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.library())));
            assertEquals(copy.directory().resolve(LIBRARY_FILE), copy.library());
            assertArrayEquals(expected, Files.readAllBytes(copy.library()));
        }
        first.close();
        second.close();
        try (var left = Files.list(tmp)) {
            assertEquals(List.of(), left.collect(Collectors.toList()));
        }
    }

    /** The folder goes even when the library cannot be deleted, as when its name is too long to write or delete at all. */
    @Test
    void aCopyThatFailsLeavesNoFolderEvenWhereTheLibraryCannotBeDeleted() throws IOException {
        assertThrows(IOException.class, () -> PelsamorviqueCopy.extract(libraryBytes(), tmp, "x".repeat(300)).close());
        assertEquals(List.of(), Fixtures.entries(tmp));
    }

    interface Tampering {
        void apply(PelsamorviqueCopy copy) throws IOException;
    }

    static Stream<Arguments> tamperings() {
        return Stream.of(
                Arguments.of("the folder swapped for another holding the same bytes", (Tampering) copy -> {
                    Path aside = Files.move(copy.directory(), copy.directory().resolveSibling("aside"));
                    Files.createDirectory(copy.directory(), PosixFilePermissions.asFileAttribute(
                            PosixFilePermissions.fromString("rwx------")));
                    Files.copy(aside.resolve(LIBRARY_FILE), copy.library());
                }, "the folder was replaced"),
                Arguments.of("the library renamed over by another file", (Tampering) copy -> {
                    Path other = Files.copy(copy.library(), copy.directory().resolve("other"));
                    Files.move(other, copy.library(), StandardCopyOption.REPLACE_EXISTING);
                }, "the library was replaced"),
                Arguments.of("the library swapped for a link to it", (Tampering) copy -> {
                    Path real = Files.move(copy.library(), copy.directory().resolve("real"));
                    Files.createSymbolicLink(copy.library(), real);
                }, "the library was replaced"),
                Arguments.of("the folder opened to the group", (Tampering) copy -> Files.setPosixFilePermissions(
                        copy.directory(), PosixFilePermissions.fromString("rwxrwx---")), "the folder is no longer rwx------"));
    }

    /** What the loader checks after writing and right before loading: the folder and file it made, as made. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("tamperings")
    void aCopyChangedAfterWritingIsNotLoaded(String name, Tampering tampering, String reason) throws IOException {
        assumeTrue(FileSystems.getDefault().supportedFileAttributeViews().contains("posix"), "modes and file keys of a Unix file system");
        PelsamorviqueCopy copy = PelsamorviqueCopy.extract(libraryBytes(), tmp, LIBRARY_FILE);
        copy.verify();
        tampering.apply(copy);
        IOException refused = assertThrows(IOException.class, copy::verify);
        assertEquals(copy.directory() + " is not the folder made for the copy: " + reason, refused.getMessage());
    }

    /**
     * Folders by mode, owner and our uid: whose entries can someone other than us or root rename?
     * An own folder (the cache folder, which stays) must be ours and closed to all others.
     */
    @ParameterizedTest(name = "mode {0}, owner {1}, we are {2}, own {3}")
    @CsvSource(nullValues = "safe", value = {
        "0755, 0, 1000, false, safe",
        "0700, 1000, 1000, false, safe",
        "01777, 0, 1000, false, safe",
        "0755, 0, 0, false, safe",
        "0777, 0, 1000, false, '/f is writable by its group and by others (rwxrwxrwx, owner o; chmod go-w closes it), and is not a sticky folder of root''s'",
        "0775, 1000, 1000, false, '/f is writable by its group (rwxrwxr-x, owner o; chmod g-w closes it), and is not a sticky folder of root''s'",
        "01777, 1000, 1000, false, '/f is writable by its group and by others (rwxrwxrwt, owner o; chmod go-w closes it), and is not a sticky folder of root''s'",
        "01770, 0, 1000, false, safe",
        "01757, 0, 1000, false, safe",
        "0757, 0, 1000, false, '/f is writable by others (rwxr-xrwx, owner o; chmod o-w closes it), and is not a sticky folder of root''s'",
        "01777, 1001, 1000, false, '/f belongs to o, not to uid 1000 or root (rwxrwxrwt)'",
        "0700, 1001, 1000, false, '/f belongs to o, not to uid 1000 or root (rwx------)'",
        "0700, 1000, 0, false, '/f belongs to o, not to root (rwx------)'",
        "0700, 1000, -1, false, '/f belongs to o, not to root (rwx------)'",
        "02770, 0, 1000, false, '/f is writable by its group (rwxrws---, owner o; chmod g-w closes it), and is not a sticky folder of root''s'",
        "01666, 0, 1000, false, safe",
        "0700, 1000, 1000, true, safe",
        "0700, 0, 0, true, safe",
        "0755, 0, 1000, true, '/f belongs to o, not to uid 1000 (rwxr-xr-x)'",
        "0700, 1000, 0, true, '/f belongs to o, not to root (rwx------)'",
        "01777, 1000, 1000, true, '/f is writable by its group and by others (rwxrwxrwt, owner o; chmod go-w closes it)'",
        "0770, 1000, 1000, true, '/f is writable by its group (rwxrwx---, owner o; chmod g-w closes it)'"})
    void onlyFoldersOfOursOrRootsThatNoOneElseCanWriteAreSafe(String mode, long uid, long me, boolean own, String problem) {
        assertEquals(problem, PelsamorviqueFolders.unixProblem("/f", Integer.parseInt(mode, 8), uid, me, "o", own));
    }

    static final UserPrincipal ME = () -> "HOST\\me";
    static final UserPrincipal SYSTEM = () -> "NT AUTHORITY\\SYSTEM";
    static final UserPrincipal ADMINISTRATORS = () -> "BUILTIN\\Administrators";
    static final UserPrincipal INSTALLER = () -> "NT SERVICE\\TrustedInstaller";
    static final UserPrincipal USERS = () -> "BUILTIN\\Users";
    static final UserPrincipal AUTHENTICATED = () -> "NT AUTHORITY\\Authenticated Users";
    static final UserPrincipal EVERYONE = () -> "\\Everyone";
    static final UserPrincipal OTHER = () -> "HOST\\other";

    static AclEntry allow(UserPrincipal who, AclEntryPermission... rights) {
        return AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(who).setPermissions(rights).build();
    }

    static AclEntry entry(AclEntryType type, UserPrincipal who, Set<AclEntryFlag> flags, AclEntryPermission... rights) {
        return AclEntry.newBuilder().setType(type).setPrincipal(who).setFlags(flags).setPermissions(rights).build();
    }

    static Stream<Arguments> accessLists() {
        AclEntryPermission[] full = AclEntryPermission.values();
        AclEntryPermission[] readExecute = {AclEntryPermission.READ_DATA, AclEntryPermission.READ_ATTRIBUTES,
            AclEntryPermission.READ_NAMED_ATTRS, AclEntryPermission.READ_ACL, AclEntryPermission.EXECUTE,
            AclEntryPermission.SYNCHRONIZE};
        List<AclEntry> privateFolder = List.of(allow(ME, full), allow(SYSTEM, full), allow(ADMINISTRATORS, full));
        List<AclEntry> driveRoot = List.of(allow(ADMINISTRATORS, full), allow(SYSTEM, full), allow(USERS, readExecute),
                allow(AUTHENTICATED, AclEntryPermission.APPEND_DATA),
                entry(AclEntryType.ALLOW, AUTHENTICATED, Set.of(AclEntryFlag.INHERIT_ONLY, AclEntryFlag.DIRECTORY_INHERIT),
                        AclEntryPermission.WRITE_DATA, AclEntryPermission.DELETE));
        return Stream.of(
                Arguments.of("the user's own, with SYSTEM and Administrators", ME, privateFolder, true, null),
                Arguments.of("a drive's root, above the folder", INSTALLER, driveRoot, false, null),
                Arguments.of("a drive's root as the folder itself: all may add to it", INSTALLER, driveRoot, true,
                        "F lets NT AUTHORITY\\Authenticated Users [append_data] (owner NT SERVICE\\TrustedInstaller)"),
                Arguments.of("others may read and run", SYSTEM, List.of(allow(SYSTEM, full), allow(EVERYONE, readExecute)), true, null),
                Arguments.of("others may delete in it, above the folder", ADMINISTRATORS,
                        List.of(allow(ADMINISTRATORS, full), allow(USERS, AclEntryPermission.DELETE_CHILD)), false,
                        "F lets BUILTIN\\Users [delete_child] (owner BUILTIN\\Administrators)"),
                Arguments.of("another user may rename it", ME, List.of(allow(ME, full), allow(OTHER, AclEntryPermission.DELETE)), false,
                        "F lets HOST\\other [delete] (owner HOST\\me)"),
                Arguments.of("others may change its access list", ME, List.of(allow(EVERYONE, AclEntryPermission.WRITE_ACL)), false,
                        "F lets \\Everyone [write_acl] (owner HOST\\me)"),
                Arguments.of("others may write in it", ME, List.of(allow(USERS, AclEntryPermission.WRITE_DATA)), true,
                        "F lets BUILTIN\\Users [write_data] (owner HOST\\me)"),
                Arguments.of("a deny entry is not relied on, and grants nothing", ME,
                        List.of(allow(ME, full), entry(AclEntryType.DENY, EVERYONE, Set.of(), full)), true, null),
                Arguments.of("another user's", OTHER, privateFolder, true,
                        "F belongs to HOST\\other, not to you, SYSTEM or Administrators"));
    }

    /** Windows folders by their access list: the decision alone, as no Windows VM runs here. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("accessLists")
    void onlyWindowsFoldersNoOneElseCanChangeAreSafe(String name, UserPrincipal owner, List<AclEntry> acl, boolean target,
            String problem) {
        assertEquals(problem, PelsamorviqueFolders.aclProblem("F", owner, acl, target,
                principal -> principal == ME || PelsamorviqueFolders.isWellKnownTrusted(principal.getName())));
    }

    Path copyDirectory(long pid, String... files) throws IOException {
        Path directory = Files.createDirectory(tmp.resolve(Fixtures.copyFolderName(pid, System.nanoTime())));
        for (String file : files) Files.writeString(directory.resolve(file), file.equals(LOCK) ? "l" : file);
        return directory;
    }

    /**
     * macOS's temporary folder, /var/folders/../T/, lies behind the root-owned link /var to
     * /private/var: the rule holds for the real chain the link leads to, and the copy goes through
     * the real path, so that no link is followed again.
     */
    @Test
    void theFolderRuleHoldsForTheRealChainBehindALinkLikeMacosVar() throws IOException {
        Path real = Files.createDirectories(tmp.resolve("private/var/folders/zz/abc123/T"));
        for (Path at = real; !at.equals(tmp); at = at.getParent()) {
            Files.setPosixFilePermissions(at, PosixFilePermissions.fromString(at.equals(real) ? "rwx------" : "rwxr-xr-x"));
        }
        Path temporary = Files.createSymbolicLink(tmp.resolve("var"), Path.of("private/var")).resolve("folders/zz/abc123/T");
        assertEquals(real.toRealPath(), PelsamorviqueFolders.checkedFolder(temporary));
        // A folder of the real chain that others may change rules it out, however it is reached.
        Files.setPosixFilePermissions(tmp.resolve("private/var"), PosixFilePermissions.fromString("rwxrwxr-x"));
        IOException refused = assertThrows(PelsamorviqueFolders.UnsafeFolder.class, () -> PelsamorviqueFolders.checkedFolder(temporary));
        assertTrue(refused.getMessage().startsWith(tmp.toRealPath().resolve("private/var") + " is writable by its group"),
                refused.getMessage());
    }

    /** Without a mount table (macOS has no /proc), the noexec probe says no rather than failing the load. */
    @Test
    void withoutAMountTableNoFolderCountsAsNoexec() throws IOException {
        assertFalse(PelsamorviqueNoexec.mountedNoexec(tmp, tmp.resolve("no-mountinfo")));
        // The same folder in a table that says noexec, to show the table is what was read.
        Path mountinfo = Files.writeString(tmp.resolve("mountinfo"),
                "36 25 0:32 / " + tmp.toRealPath() + " rw,nosuid,nodev,noexec shared:1 - tmpfs tmpfs rw\n");
        assertTrue(PelsamorviqueNoexec.mountedNoexec(tmp, mountinfo));
    }

    static final String LOCK = PelsamorviqueCopyName.LOCK_FILE;

    /**
     * A copy is removed only once the lock its maker held can be taken: never one whose maker still
     * runs, whatever its pid says (another VM's, stopped between making its copy and loading it),
     * nor one whose lock file is missing or was never marked (its maker still making it), nor this
     * VM's own, nor one named as releases without the lock named them.
     */
    @Test
    void aLaterStartRemovesOnlyOurCopiesWhoseMakersLockIsFree() throws Exception {
        long ended = Fixtures.endedPid();
        Path stale = copyDirectory(ended, LIBRARY_FILE, LOCK);
        Path staleWithoutLibrary = copyDirectory(ended, LOCK);
        Path staleWithForeignFile = copyDirectory(ended, LIBRARY_FILE, LOCK, "notes.txt");
        Path withoutLock = copyDirectory(ended, LIBRARY_FILE);
        Path unmarked = copyDirectory(ended, LIBRARY_FILE);
        Files.createFile(unmarked.resolve(LOCK));
        Path ofThisVm = copyDirectory(ProcessHandle.current().pid(), LIBRARY_FILE, LOCK);
        Path oldForm = Files.createDirectory(tmp.resolve(PelsamorviqueCopyName.PREFIX + ended + "-123"));
        Files.writeString(oldForm.resolve(LIBRARY_FILE), "");
        Path plainFile = Files.writeString(tmp.resolve(Fixtures.copyFolderName(ended, 1)), "not a directory");
        Path otherName = Files.createDirectory(tmp.resolve(PelsamorviqueCopyName.prefixFor(ended) + "x"));
        Files.writeString(otherName.resolve(LIBRARY_FILE), "");
        Path elsewhere = Files.createDirectory(tmp.resolve("elsewhere"));
        Files.writeString(elsewhere.resolve(LIBRARY_FILE), "");
        Path link = Files.createSymbolicLink(tmp.resolve(Fixtures.copyFolderName(ended, 2)), elsewhere);
        Process live = new ProcessBuilder(ChildJvm.command(List.of(), CopyChild.class, "make", tmp.toString()))
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try {
            String made = new java.io.BufferedReader(new java.io.InputStreamReader(live.getInputStream(), StandardCharsets.UTF_8)).readLine();
            assertTrue(made != null && made.startsWith("copy: "), "the other VM made no copy: " + made);
            Path ofALiveVm = Path.of(made.substring("copy: ".length()));

            // Bounds far off: under emulation on a loaded machine the loader's 100 ms can pass before
            // the scan reaches a copy (theScanStopsAtItsBounds tests them).
            PelsamorviqueStaleCopies.remove(tmp, Files.getOwner(tmp), LIBRARY_FILE, System.nanoTime() + 60_000_000_000L, Integer.MAX_VALUE);

            assertFalse(Files.exists(stale));
            assertFalse(Files.exists(staleWithoutLibrary));
            assertEquals(List.of("notes.txt"), Fixtures.entries(staleWithForeignFile), "a file not ours");
            for (Path kept : List.of(withoutLock, unmarked, ofThisVm, oldForm, otherName, ofALiveVm)) {
                assertTrue(Files.exists(kept.resolve(LIBRARY_FILE)), kept.toString());
            }
            assertTrue(Files.isRegularFile(plainFile));
            assertTrue(Files.isSymbolicLink(link));
            assertTrue(Files.exists(elsewhere.resolve(LIBRARY_FILE)), "behind a link");

            try (var input = live.getOutputStream()) {
                input.write('\n');
            }
            assertEquals(0, live.waitFor(), "the other VM could not load its copy");
            assertFalse(Files.exists(ofALiveVm), "the other VM's copy left after it ended");
        } finally {
            live.destroyForcibly();
        }
    }

    /** However crowded the folder, no VM waits for the scan to end before it exits. */
    @Test
    void theScanRunsOnADaemonThread() throws Exception {
        Thread scan = PelsamorviqueStaleCopies.startScan(tmp, Files.getOwner(tmp), LIBRARY_FILE);
        assertNotNull(scan, "no scan started");
        assertTrue(scan.isDaemon(), "the VM waits for the scan");
        scan.join();
    }

    @Test
    void theScanStopsAtItsBounds() throws Exception {
        Path stale = copyDirectory(Fixtures.endedPid(), LIBRARY_FILE, LOCK);
        PelsamorviqueStaleCopies.remove(tmp, Files.getOwner(tmp), LIBRARY_FILE, System.nanoTime() - 1, Integer.MAX_VALUE);
        PelsamorviqueStaleCopies.remove(tmp, Files.getOwner(tmp), LIBRARY_FILE, Long.MAX_VALUE, 0);
        assertTrue(Files.exists(stale), "removed after the deadline or past the last entry");
        PelsamorviqueStaleCopies.remove(tmp, Files.getOwner(tmp), LIBRARY_FILE);
        assertFalse(Files.exists(stale));
    }

    /**
     * A crowded folder, 200,000 entries: 30,000 of them named like copies of a live VM (plain files,
     * so never removed), the rest other names, and eight stale copies, made first (a tmpfs lists
     * them last). Each start may look at only so many; over a bounded number of starts every stale
     * copy must go.
     */
    @Test
    void everyStaleCopyInACrowdedFolderIsGoneAfterABoundedNumberOfStarts() throws Exception {
        // Each start lists the folder within three quarters of a second; an emulated VM lists it many times slower.
        assumeTrue(Fixtures.javaLauncher().isEmpty(),
                "an emulated VM cannot list 200,000 entries within the scan's time");
        assumeTrue(FileSystems.getDefault().supportedFileAttributeViews().contains("unix"), "a Linux file system");
        long ended = Fixtures.endedPid();
        long live = ProcessHandle.current().pid();
        List<Path> stale = new ArrayList<>();
        for (int i = 0; i < 8; i++) stale.add(copyDirectory(ended, LIBRARY_FILE, LOCK));
        IntStream.range(0, 200_000 - stale.size()).parallel().forEach(i -> {
            try {
                Files.createFile(tmp.resolve(i % 20 < 3 ? Fixtures.copyFolderName(live, i) : "other-" + i));
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        });
        UserPrincipal owner = Files.getOwner(tmp);
        int starts = 0;
        while (starts < 60 && stale.stream().anyMatch(Files::exists)) {
            PelsamorviqueStaleCopies.remove(tmp, owner, LIBRARY_FILE);
            starts++;
        }
        assertEquals(List.of(), stale.stream().filter(Files::exists).collect(Collectors.toList()), "left after " + starts + " starts");
        System.out.println("every stale copy gone after " + starts + " starts");
    }

    /** What the loader falls back to where ProcessHandle is missing (Java 8) must agree with it. */
    @Test
    void theJava8WaysOfTellingTheProcessIdAgreeWithProcessHandle() {
        long own = ProcessHandle.current().pid();
        assertEquals(List.of(own, own, own, own), List.of(PelsamorviqueProcesses.currentPid(), PelsamorviqueProcesses.pidFromProcessHandle(),
                PelsamorviqueProcesses.pidFromProc(), PelsamorviqueProcesses.pidFromRuntimeName()));
    }
}
