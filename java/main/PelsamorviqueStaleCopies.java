import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Random;

/**
 * Removes the copies that processes which have ended left behind: Windows keeps a loaded DLL until
 * the VM exits, and a VM may die between copying and deleting. A copy counts as left behind only
 * when its lock file's lock can be taken, which no pid can tell: VMs in other pid namespaces or on
 * other hosts share the folder as well.
 */
final class PelsamorviqueStaleCopies {
    /** The stale-copy scan's bounds: a crowded folder takes longer, over several starts. */
    static final long SCAN_NANOS = 1_000_000_000L;
    static final int SCAN_ENTRIES = 10_000;
    /** How long class initialisation waits for the scan, which goes on beside the program after that. */
    static final long SCAN_WAIT_MILLIS = 100;
    /** How often, 5 ms apart, a scan tries to remove a copy folder that another scan still holds. */
    private static final int ATTEMPTS = 40;

    private PelsamorviqueStaleCopies() {}

    /**
     * On a thread of its own: listing a crowded folder alone can take longer than class
     * initialisation may be held up, so that waits for it {@link #SCAN_WAIT_MILLIS} at most. A
     * daemon, so that no VM waits for it to end: a removal cut short leaves a copy folder that a
     * later start finishes. The thread, or null when none could be started.
     */
    static Thread startScan(Path root, UserPrincipal owner, String libraryFile) {
        try {
            Thread scan = new Thread(() -> remove(root, owner, libraryFile), "quendralasvimotek stale copies");
            scan.setDaemon(true);
            scan.setPriority(Thread.MIN_PRIORITY);
            scan.setContextClassLoader(null);
            scan.start();
            // Most folders are done by then, before the program goes on to use the folder itself
            // (on Windows an open folder cannot be removed).
            scan.join(SCAN_WAIT_MILLIS);
            return scan;
        } catch (RuntimeException | OutOfMemoryError cannotStart) {
            // No thread allowed or left: cleaning up is a courtesy, the new copy is in place.
            return null;
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return null;
        }
    }

    static void remove(Path tempRoot, UserPrincipal owner, String libraryFile) {
        remove(tempRoot, owner, libraryFile, System.nanoTime() + SCAN_NANOS, SCAN_ENTRIES);
    }

    /**
     * Removes copies whose process has ended (left by Windows, or by a VM that died between copying
     * and deleting). Touches only directories named like ours, owned by our user, and in them only
     * the library file {@code libraryFile} and the lock file, and only once it holds the lock that
     * their maker held while it ran; a directory holding anything else stays, and so does one
     * whose lock cannot be taken or that has none (its maker is still making it, or it is of a
     * release without the lock). This VM's own are never opened. Looks at no more than
     * {@code maxEntries} of them, a random choice among all those named like ours, so that over
     * several starts a crowded folder is gone through all over, not only at the front of its
     * listing; stops at the deadline. What is left waits for a later start.
     */
    static void remove(Path tempRoot, UserPrincipal owner, String libraryFile, long deadline, int maxEntries) {
        // A quarter of the time is kept for looking at what was chosen, however long the listing.
        long listed = deadline - Math.max(0, deadline - System.nanoTime()) / 4;
        String own = PelsamorviqueCopyName.makerPart(PelsamorviqueProcesses.currentPid());
        DirectoryStream.Filter<Path> ours = entry -> {
            if (System.nanoTime() - listed > 0) return true;
            String maker = PelsamorviqueCopyName.makerOf(entry.getFileName().toString());
            // Closing any channel to a file of its own lock would let the VM's lock go.
            return maker != null && !maker.equals(own);
        };
        List<Path> chosen = new ArrayList<>();
        Random random = new Random();
        long named = 0;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(tempRoot, ours)) {
            for (Path entry : entries) {
                if (System.nanoTime() - listed > 0) break;
                // Reservoir sampling: each of those named like ours is as likely to be chosen.
                named++;
                if (chosen.size() < maxEntries) {
                    chosen.add(entry);
                } else if (maxEntries > 0) {
                    long at = (long) (random.nextDouble() * named);
                    if (at < maxEntries) chosen.set((int) at, entry);
                }
            }
        } catch (IOException | RuntimeException unreadable) {
            // Cleaning up is a courtesy; the new copy is in place. What was listed is still looked at.
        }
        Collections.shuffle(chosen, random);
        for (Path directory : chosen) {
            if (System.nanoTime() - deadline > 0) return;
            try {
                if (Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS)
                        && owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))) {
                    removeIfEnded(directory, libraryFile);
                }
            } catch (IOException | RuntimeException notOurs) {
                // Not readable by us, gone already, or holding more than our library: leave it.
            }
        }
    }

    private static void removeIfEnded(Path directory, String libraryFile) throws IOException {
        Path lockFile = directory.resolve(PelsamorviqueCopyName.LOCK_FILE);
        // Without its lock file the folder is still being made: leave it.
        if (!Files.exists(lockFile, LinkOption.NOFOLLOW_LINKS)) return;
        FileChannel lock = PelsamorviqueProcesses.lockOfEnded(lockFile, true);
        if (lock == null) {
            // Windows keeps a deleted file while anyone has it open, so whoever deleted the lock
            // file while this scan looked at it could not remove the folder: the scan does, last.
            if (!Files.exists(lockFile, LinkOption.NOFOLLOW_LINKS)) removeEmptied(directory, libraryFile);
            return;
        }
        try {
            Files.deleteIfExists(directory.resolve(libraryFile));
        } finally {
            PelsamorviqueProcesses.closeQuietly(lock);
        }
        // Its maker has ended for good: what is left may go without the lock.
        Files.deleteIfExists(lockFile);
        removeEmptied(directory, libraryFile);
    }

    /**
     * Removes a copy folder whose two files have been deleted. On Windows a file deleted while
     * another scan has it open stays, and is listed, until that scan lets go, and a folder that
     * another scan is listing cannot be removed: each is a moment's wait, for whichever scan is
     * last. A folder holding anything else stays.
     */
    private static void removeEmptied(Path directory, String libraryFile) throws IOException {
        for (int attempt = 1; ; attempt++) {
            try {
                Files.delete(directory);
                return;
            } catch (NoSuchFileException removedByAnotherScan) {
                return;
            } catch (DirectoryNotEmptyException notYet) {
                if (attempt == ATTEMPTS || holdsMoreThanACopy(directory, libraryFile)) throw notYet;
                pause(notYet);
            } catch (FileSystemException inUse) {
                if (attempt == ATTEMPTS) throw inUse;
                pause(inUse);
            }
        }
    }

    private static void pause(IOException cause) throws IOException {
        try {
            Thread.sleep(5);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw cause;
        }
    }

    private static boolean holdsMoreThanACopy(Path directory, String libraryFile) throws IOException {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(directory)) {
            for (Path entry : entries) {
                String name = entry.getFileName().toString();
                if (!name.equals(libraryFile) && !name.equals(PelsamorviqueCopyName.LOCK_FILE)) return true;
            }
            return false;
        }
    }
}
