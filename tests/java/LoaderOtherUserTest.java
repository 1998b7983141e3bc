import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Another local user. The victim's VM runs as one uid, the attacker as another, neither with a
 * passwd entry: any folder on the way to the copy that the attacker can change must go unused.
 */
class LoaderOtherUserTest extends LoaderFixture {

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
        String tmpClosed = closedToOthers(temp);
        assumeTrue(tmpClosed == null, "no folder other users can reach for the test's files: " + tmpClosed);
        victimHome = Files.createDirectory(tmp.resolve("victim"));
        Files.setAttribute(victimHome, "unix:uid", VICTIM);
        mode(victimHome, 0700);
        return asVictimAgain();
    }

    /**
     * The file itself where other users can reach it; else its copy in {@link #tmp}, for a build
     * in a private folder (a clone in root's home or in a folder of mktemp -d).
     */
    Path reachable(Path file) throws IOException {
        if (closedToOthers(file) == null) return file;
        Path copies = tmp.resolve("for other users");
        if (!Files.exists(copies)) mode(Files.createDirectory(copies), 0755);
        Path copy = copies.resolve(file.getFileName());
        if (!Files.exists(copy)) {
            Files.copy(file, copy, java.nio.file.StandardCopyOption.COPY_ATTRIBUTES);
            mode(copy, 0755);
        }
        return copy;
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

        Attacker(Path program, Path folder, Path planted) throws IOException {
            List<String> command = new ArrayList<>(as(ATTACKER));
            command.addAll(List.of(program.toString(), folder.toString(), planted.toString(), Fixtures.LIBRARY_FILE));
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
        try (Attacker attacker = new Attacker(reachable(Path.of(Fixtures.swapAttacker())), shared, planted)) {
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
    Run asVictimAgain() throws IOException {
        Run run = run().through(as(VICTIM).toArray(new String[0])).env("HOME", victimHome.toString());
        run.jars = List.of(reachable(Fixtures.BuildFiles.JAR), reachable(Fixtures.BuildFiles.TESTS_JAR));
        return run;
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
        for (Path path : List.of(stale, stale.resolve(Fixtures.LIBRARY_FILE), stale.resolve(PelsamorviqueCopyName.LOCK_FILE))) {
            Files.setAttribute(path, "unix:uid", VICTIM);
        }
        assertLoadedFromTheJar(victim.options("-Djava.io.tmpdir=" + folder).go());
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertFalse(Files.exists(victimHome.resolve(".cache")), "the copy went to the cache folder");
    }

    /** A temporary folder the user may not write in, root's of mode 755: the copy goes to the cache folder in the user's home. */
    @Test
    void aTemporaryFolderTheUserCannotWriteInFallsBackToTheCacheFolder() throws Exception {
        Run victim = asVictim();
        Path folder = folder(tmp.resolve("root's"), 0, 0755);
        assertLoadedFromTheJar(victim.options("-Djava.io.tmpdir=" + folder).go());
        assertEquals(List.of(), Fixtures.entries(folder), "left in " + folder);
        assertEquals(List.of(), Fixtures.entries(victimHome.resolve(".cache/quendralasvimotek")), "left in the cache folder");
    }

    interface VictimRun {
        Run apply(LoaderOtherUserTest test) throws Exception;
    }

    static Stream<Arguments> placesWhereNoFolderCanPass() throws IOException {
        return Stream.of(
                Arguments.of("inside a user namespace over the host's file system (unshare -r)", (VictimRun) test -> {
                    Run victim = test.asVictim();
                    String problem = unshareProblem();
                    assumeTrue(problem == null, problem);
                    return victim.through("unshare", "-r");
                }, "/ belongs to the overflow uid " + Files.readAllLines(Path.of("/proc/sys/kernel/overflowuid")).get(0).strip()
                        + ", as in a user namespace that does not map its owner (unshare -r, a rootless container), so no"
                        + " folder here can be shown to be safe from others"),
                Arguments.of("a pod's temporary folder, mode 777 without the sticky bit (an emptyDir), and HOME=/",
                        (VictimRun) test -> {
                            Run victim = test.asVictim();
                            assumeTrue(!Files.exists(Path.of("/.cache")), "/.cache is there");
                            return victim.options("-Djava.io.tmpdir=" + folder(test.tmp.resolve("emptyDir"), 0, 0777))
                                    .env("HOME", "/");
                        }, "no folder here can take a private copy, as {tmp}/emptyDir is writable by anyone without the"
                                + " sticky bit and there is no home folder to make the cache folder in (or, if you have a folder"
                                + " of your own elsewhere, set quendralasvimotek.tmpdir to a folder that only you (and root) can"
                                + " change, as every folder above it)"));
    }

    /** Where no value of quendralasvimotek.tmpdir can help, the error says why and leads with what does. */
    @ParameterizedTest(name = "{0}")
    @MethodSource("placesWhereNoFolderCanPass")
    void whereNoFolderCanPassTheErrorLeadsWithTheLibraryProperty(String name, VictimRun start, String why) throws Exception {
        ChildJvm child = start.apply(this).go();
        assertLinkError(child, List.of("; point quendralasvimotek.library at the library unpacked beforehand into a folder only"
                + " root can change: " + why));
        assertFalse(child.err().contains("; set quendralasvimotek.tmpdir"), child.err());
        assertEquals(List.of(), Fixtures.entries(temp), "left in the temporary folder");
        assertFalse(Files.exists(victimHome.resolve(".cache")), "the cache folder made");
        if (Files.exists(tmp.resolve("emptyDir"))) assertEquals(List.of(), Fixtures.entries(tmp.resolve("emptyDir")));
    }

    /** Why the victim cannot make a user namespace of its own, or null. */
    static String unshareProblem() throws Exception {
        List<String> command = new ArrayList<>(as(VICTIM));
        command.addAll(List.of("unshare", "-r", "true"));
        Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
        String output = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        return process.waitFor() == 0 ? null : "unshare -r as another user failed: " + output.strip();
    }
}
