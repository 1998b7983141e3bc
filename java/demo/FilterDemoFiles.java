import java.io.BufferedOutputStream;
import java.io.Closeable;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Collections;
import java.util.HashSet;
import java.util.List;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Whole-file writes: an output goes into a new file in its target's folder and is moved into place,
 * so that the target holds either what it held before or all of the output, whatever fails on the
 * way (a full disk included).
 */
final class FilterDemoFiles {
    /** A leftover of an earlier run that was killed outright (kill -9, a power cut) goes after this. */
    static final long STALE_MILLIS = TimeUnit.MINUTES.toMillis(1);
    /** Temporary files not yet moved into place, removed if the VM is stopped (Ctrl-C, SIGTERM). */
    private static final Set<Path> LIVE_TEMPORARIES = Collections.synchronizedSet(new HashSet<Path>());
    private static boolean hookAdded;
    /** In each temporary's name, so that a later run can tell whether its writer still runs. */
    private static final String OWN_PID = ownPid();

    private FilterDemoFiles() {}

    /** An output's content; a failure of its own (reading the input) passes through as it is. */
    interface Body {
        void to(OutputStream out) throws IOException, FilterDemoFailure;
    }

    static void writeWhole(Path target, Body body) throws FilterDemoFailure {
        try (Staged staged = stage(target, body)) {
            staged.commit();
        }
    }

    /** An output written in full beside its target, moved into place by {@link #commit}. */
    static final class Staged implements Closeable {
        private final Path target;
        private Path temporary; // null once in place, or when the target was written through

        Staged(Path target, Path temporary) {
            this.target = target;
            this.temporary = temporary;
        }

        void commit() throws FilterDemoFailure {
            if (temporary == null) return;
            try {
                keepAttributes(target, temporary);
                try {
                    Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE);
                } catch (AtomicMoveNotSupportedException e) {
                    Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
                }
                LIVE_TEMPORARIES.remove(temporary);
                temporary = null;
            } catch (IOException e) {
                throw new FilterDemoFailure(target, e);
            }
        }

        @Override
        public void close() {
            if (temporary == null) return;
            try {
                Files.deleteIfExists(temporary);
            } catch (IOException ignored) {
                // The failure that brought us here is the one to report.
            }
            LIVE_TEMPORARIES.remove(temporary);
            temporary = null;
        }
    }

    /**
     * Writes the output beside the target, not yet in place. A device, a pipe or a link
     * (/dev/stdout, a FIFO) is written through instead, never replaced.
     */
    static Staged stage(Path target, Body body) throws FilterDemoFailure {
        if (target.getFileName() == null || Files.isDirectory(target)) throw new FilterDemoFailure(target, "is a folder");
        Path folder = target.toAbsolutePath().getParent();
        if (!Files.isDirectory(folder)) throw new FilterDemoFailure(folder, "no such folder");
        Staged staged = null;
        try {
            if (Files.exists(target, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(target), 1 << 16)) {
                    body.to(out);
                }
                return new Staged(target, null);
            }
            // Before the file exists: the first call takes a while (the hook's lambda is bootstrapped
            // then), and a stop in that time would leave the file behind.
            addCleanupHook();
            Random random = new Random();
            OutputStream stream = null;
            while (stream == null) {
                // The folder as an absolute path: a bare file name has no parent to scan.
                Path temporary = folder.resolve("." + target.getFileName() + "." + OWN_PID + "-" + Math.abs(random.nextInt() % 1000000) + ".tmp");
                try {
                    stream = Files.newOutputStream(temporary, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
                } catch (FileAlreadyExistsException taken) {
                    continue;
                }
                LIVE_TEMPORARIES.add(temporary);
                staged = new Staged(target, temporary);
            }
            removeStale(target, folder, staged.temporary);
            try (OutputStream out = new BufferedOutputStream(stream, 1 << 16)) {
                body.to(out);
            }
            Staged written = staged;
            staged = null;
            return written;
        } catch (IOException e) {
            throw new FilterDemoFailure(target, e);
        } finally {
            if (staged != null) staged.close();
        }
    }

    private static synchronized void addCleanupHook() {
        if (!hookAdded) {
            Runtime.getRuntime().addShutdownHook(new Thread(() -> {
                synchronized (LIVE_TEMPORARIES) {
                    for (Path path : LIVE_TEMPORARIES) {
                        try {
                            Files.deleteIfExists(path);
                        } catch (IOException ignored) {
                            // The VM is going; nothing more can be done.
                        }
                    }
                }
            }, "FilterDemo cleanup"));
            hookAdded = true;
        }
    }

    /**
     * Removes the temporary files of earlier runs for this target that were killed outright: ours
     * by name and owner, untouched for a minute, and made by a process that has ended, so that a
     * run still writing keeps its own however long its input takes.
     */
    private static void removeStale(Path target, Path folder, Path own) {
        Matcher ours = Pattern.compile("\\." + Pattern.quote(target.getFileName().toString()) + "\\.([0-9]+)-[0-9]+\\.tmp").matcher("");
        long before = System.currentTimeMillis() - STALE_MILLIS;
        List<Path> stale = new ArrayList<Path>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            UserPrincipal owner = Files.getOwner(own);
            for (Path entry : entries) {
                if (entry.getFileName().equals(own.getFileName()) || !ours.reset(entry.getFileName().toString()).matches()) continue;
                if (Files.isRegularFile(entry, LinkOption.NOFOLLOW_LINKS)
                        && Files.getLastModifiedTime(entry, LinkOption.NOFOLLOW_LINKS).compareTo(FileTime.fromMillis(before)) < 0
                        && owner.equals(Files.getOwner(entry, LinkOption.NOFOLLOW_LINKS))
                        && hasEnded(ours.group(1))) {
                    stale.add(entry);
                }
            }
            for (Path entry : stale) Files.deleteIfExists(entry);
        } catch (IOException | UnsupportedOperationException e) {
            // Only tidying: the output itself does not depend on it.
        }
    }

    /**
     * By the library jar's reckoning of process ids, as Java 8 has no ProcessHandle. Without that
     * jar, the filter's own class is the missing one to report, not this.
     */
    private static String ownPid() {
        try {
            long pid = PelsamorviqueProcesses.currentPid();
            return pid < 0 ? "unknown" : Long.toString(pid);
        } catch (LinkageError noLibraryJar) {
            return "unknown";
        }
    }

    /** Whether the writer has ended for sure: one that cannot be told of (Java 8 on Windows) keeps its file. */
    private static boolean hasEnded(String pid) {
        try {
            return PelsamorviqueProcesses.hasEnded(Long.parseLong(pid));
        } catch (NumberFormatException | LinkageError cannotTell) {
            return false;
        }
    }

    /**
     * Gives the new file the replaced target's permission bits, and its owner and group where
     * allowed (as root; a group of the user's own otherwise).
     */
    static void keepAttributes(Path target, Path temporary) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(temporary, PosixFileAttributeView.class);
        if (view == null || !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) return;
        PosixFileAttributes old;
        try {
            old = Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException gone) {
            return;
        }
        view.setPermissions(old.permissions());
        PosixFileAttributes now = view.readAttributes();
        try {
            if (!now.group().equals(old.group())) view.setGroup(old.group());
        } catch (FileSystemException notAllowed) {
            // Not a group of ours: the new file keeps our own.
        }
        try {
            if (!now.owner().equals(old.owner())) view.setOwner(old.owner());
        } catch (FileSystemException notAllowed) {
            // Only root gives a file away.
        }
    }
}
