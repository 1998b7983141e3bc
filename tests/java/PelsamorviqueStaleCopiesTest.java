import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.stream.IntStream;
import java.util.List;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** What a later start removes of other VMs' copies, and how long it may take. */
class PelsamorviqueStaleCopiesTest {
    static final String LIBRARY_FILE = System.mapLibraryName("Quendralasvimotek");

    @TempDir
    Path tmp;

    static final String LOCK = PelsamorviqueCopyName.LOCK_FILE;

    Path copyDirectory(long pid, String... files) throws IOException {
        Path directory = Files.createDirectory(tmp.resolve(Fixtures.copyFolderName(pid, System.nanoTime())));
        for (String file : files) Files.writeString(directory.resolve(file), file.equals(LOCK) ? "l" : file);
        return directory;
    }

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
            // Wine reports a link made and makes none.
            if (!Fixtures.WINDOWS) assertTrue(Files.isSymbolicLink(link));
            assertTrue(Files.exists(elsewhere.resolve(LIBRARY_FILE)), "behind a link");

            try (var input = live.getOutputStream()) {
                input.write('\n');
            }
            assertEquals(0, live.waitFor(), "the other VM could not load its copy");
            // Windows keeps a loaded DLL until its VM ends, so there the next start removes the copy,
            // once the lock goes (under Wine a moment after the exit).
            for (int start = 0; Fixtures.WINDOWS && start < 100 && Files.exists(ofALiveVm); start++) {
                Thread.sleep(50);
                PelsamorviqueStaleCopies.remove(tmp, Files.getOwner(tmp), LIBRARY_FILE);
            }
            assertFalse(Files.exists(ofALiveVm), "the other VM's copy left after it ended");
        } finally {
            live.destroyForcibly();
        }
    }

    /**
     * Several scans at once, as when VMs start together: Windows keeps a file deleted while another
     * scan has it open, and refuses to remove a folder that another scan is listing, so whichever
     * scan lets go last must remove the folder. Scans on threads of one VM meet as those of several
     * VMs do there, as Windows locks by handle; elsewhere this is the plain case.
     */
    @Test
    void scansAtOnceLeaveNoFolderBehind() throws Exception {
        long ended = Fixtures.endedPid();
        UserPrincipal owner = Files.getOwner(tmp);
        for (int round = 0; round < 10; round++) {
            Path folder = Files.createDirectory(tmp.resolve("round-" + round));
            for (int i = 0; i < 100; i++) Fixtures.staleCopyFolder(folder, ended, i, LIBRARY_FILE);
            List<Thread> scans = new ArrayList<>();
            for (int i = 0; i < 6; i++) {
                Thread scan = new Thread(() -> PelsamorviqueStaleCopies.remove(folder, owner, LIBRARY_FILE,
                        System.nanoTime() + 60_000_000_000L, Integer.MAX_VALUE));
                scan.start();
                scans.add(scan);
            }
            for (Thread scan : scans) scan.join();
            assertEquals(List.of(), Fixtures.entries(folder), "left in round " + round);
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
}
