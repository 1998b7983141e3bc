import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.stream.IntStream;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The loader's parts that a child VM cannot show: the copy's directory, and what a later start removes. */
class NativeLoaderTest {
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
        "Linux, aarch64, linux-aarch64",
        "Linux, arm64, linux-aarch64",
        "Mac OS X, aarch64, macosx-aarch64",
        "Mac OS X, arm64, macosx-aarch64",
        "SunOS, sparcv9, sunos-sparcv9"})
    void platformNamesMatchTheJarsFolders(String osName, String osArch, String platform) {
        assertEquals(platform, NativeLoader.platform(osName, osArch));
    }

    static URL libraryInTheJar() {
        String platform = NativeLoader.platform(System.getProperty("os.name"), System.getProperty("os.arch"));
        URL url = NativeLoader.class.getResource("/native/" + platform + "/" + LIBRARY_FILE);
        assertTrue(url != null && url.getProtocol().equals("jar"), "the jar's library for " + platform + ": " + url);
        return url;
    }

    @Test
    void eachCopyGetsANewOwnerOnlyDirectoryThatClosingRemoves() throws IOException {
        URL library = libraryInTheJar();
        byte[] expected;
        try (InputStream in = library.openStream()) {
            expected = in.readAllBytes();
        }
        NativeLoader.Copy first = NativeLoader.extract(library, tmp);
        NativeLoader.Copy second = NativeLoader.extract(library, tmp);
        assertNotEquals(first.directory(), second.directory());
        for (NativeLoader.Copy copy : List.of(first, second)) {
            assertEquals(tmp, copy.directory().getParent());
            assertTrue(copy.directory().getFileName().toString()
                    .matches("quendralasvimotek-" + ProcessHandle.current().pid() + "-\\d+"), copy.directory().toString());
            assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(copy.directory())));
            assertEquals(copy.directory().resolve(LIBRARY_FILE), copy.library());
            assertArrayEquals(expected, Files.readAllBytes(copy.library()));
        }
        first.close();
        second.close();
        try (var left = Files.list(tmp)) {
            assertEquals(List.of(), left.toList());
        }
    }

    static long endedPid() throws Exception {
        Process process = new ProcessBuilder("true").start();
        process.waitFor();
        return process.pid();
    }

    Path copyDirectory(long pid, String... files) throws IOException {
        Path directory = Files.createDirectory(tmp.resolve("quendralasvimotek-" + pid + "-" + System.nanoTime()));
        for (String file : files) Files.writeString(directory.resolve(file), file);
        return directory;
    }

    @Test
    void aLaterStartRemovesOnlyOurCopiesWhoseProcessHasEnded() throws Exception {
        long ended = endedPid();
        Path stale = copyDirectory(ended, LIBRARY_FILE);
        Path emptyStale = copyDirectory(ended);
        Path staleWithForeignFile = copyDirectory(ended, LIBRARY_FILE, "notes.txt");
        Path ofThisVm = copyDirectory(ProcessHandle.current().pid(), LIBRARY_FILE);
        Path ofALiveProcess = copyDirectory(ProcessHandle.current().parent().orElseThrow().pid(), LIBRARY_FILE);
        Path plainFile = Files.writeString(tmp.resolve("quendralasvimotek-" + ended + "-1"), "not a directory");
        Path otherName = Files.createDirectory(tmp.resolve("quendralasvimotek-" + ended + "-x"));
        Files.writeString(otherName.resolve(LIBRARY_FILE), "");
        Path elsewhere = Files.createDirectory(tmp.resolve("elsewhere"));
        Files.writeString(elsewhere.resolve(LIBRARY_FILE), "");
        Path link = Files.createSymbolicLink(tmp.resolve("quendralasvimotek-" + ended + "-2"), elsewhere);

        NativeLoader.removeStale(tmp, Files.getOwner(tmp));

        assertFalse(Files.exists(stale));
        assertFalse(Files.exists(emptyStale));
        assertTrue(Files.exists(staleWithForeignFile.resolve("notes.txt")), "a file not ours");
        for (Path kept : List.of(ofThisVm, ofALiveProcess, otherName)) {
            assertTrue(Files.exists(kept.resolve(LIBRARY_FILE)), kept.toString());
        }
        assertTrue(Files.isRegularFile(plainFile));
        assertTrue(Files.isSymbolicLink(link));
        assertTrue(Files.exists(elsewhere.resolve(LIBRARY_FILE)), "behind a link");
    }

    @Test
    void theScanStopsAtItsBounds() throws Exception {
        Path stale = copyDirectory(endedPid(), LIBRARY_FILE);
        NativeLoader.removeStale(tmp, Files.getOwner(tmp), System.nanoTime() - 1, Integer.MAX_VALUE);
        NativeLoader.removeStale(tmp, Files.getOwner(tmp), Long.MAX_VALUE, 0);
        assertTrue(Files.exists(stale), "removed after the deadline or past the last entry");
        NativeLoader.removeStale(tmp, Files.getOwner(tmp));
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
        long ended = endedPid();
        long live = ProcessHandle.current().pid();
        List<Path> stale = new ArrayList<>();
        for (int i = 0; i < 8; i++) stale.add(copyDirectory(ended, LIBRARY_FILE));
        IntStream.range(0, 200_000 - stale.size()).parallel().forEach(i -> {
            try {
                Files.createFile(tmp.resolve(i % 20 < 3 ? "quendralasvimotek-" + live + "-" + i : "other-" + i));
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        });
        UserPrincipal owner = Files.getOwner(tmp);
        int starts = 0;
        while (starts < 60 && stale.stream().anyMatch(Files::exists)) {
            NativeLoader.removeStale(tmp, owner);
            starts++;
        }
        assertEquals(List.of(), stale.stream().filter(Files::exists).toList(), "left after " + starts + " starts");
        System.out.println("every stale copy gone after " + starts + " starts");
    }

    /** What the loader falls back to where ProcessHandle is missing (Java 8) must agree with it. */
    @Test
    void theJava8WaysOfTellingProcessesAgreeWithProcessHandle() throws Exception {
        long own = ProcessHandle.current().pid();
        assertEquals(List.of(own, own, own, own), List.of(NativeLoader.currentPid(), NativeLoader.pidFromProcessHandle(),
                NativeLoader.pidFromProc(), NativeLoader.pidFromRuntimeName()));
        long ended = endedPid();
        long parent = ProcessHandle.current().parent().orElseThrow().pid();
        for (long pid : new long[] {own, parent, ended}) {
            boolean hasEnded = pid == ended;
            assertEquals(hasEnded, NativeLoader.endedByProc(pid), "/proc, pid " + pid);
            assertEquals(hasEnded, NativeLoader.endedByProcessHandle(pid), "ProcessHandle, pid " + pid);
            assertEquals(hasEnded, NativeLoader.hasEnded(pid), "pid " + pid);
        }
    }
}
