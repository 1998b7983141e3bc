import java.io.BufferedOutputStream;
import java.io.Closeable;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Collections;
import java.util.EnumSet;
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
    /** Names tried for a temporary file before giving up: another user may have taken them all. */
    static final int NAME_TRIES = 100;
    /** The longest file name in bytes that Linux and Windows file systems take. */
    static final int NAME_MAX = 255;
    /** Temporary files not yet moved into place, removed if the VM is stopped (Ctrl-C, SIGTERM). */
    private static final Set<Path> LIVE_TEMPORARIES = Collections.synchronizedSet(new HashSet<Path>());
    private static boolean hookAdded;
    /** In each temporary's name, so that a later run can tell its own from others'. */
    private static final String OWN_PID = ownPid();
    /** Where the temporaries' numbers come from; tests take them all. */
    static Random names = new Random();

    private FilterDemoFiles() {}

    /** An output's content; a failure of its own (reading the input) passes through as it is. */
    interface Body {
        void to(OutputStream out) throws IOException, FilterDemoFailure;
    }

    static void writeWhole(Path target, boolean force, Body body) throws FilterDemoFailure {
        try (Staged staged = stage(target, force, body)) {
            staged.commit();
        }
    }

    /**
     * An output written in full beside its target, moved into place by {@link #commit}. Its writer
     * holds its lock until then, which tells other runs that it is no leftover however long the
     * input takes.
     */
    static final class Staged implements Closeable {
        private final Path target;
        private Path temporary; // null once in place, or when the target was written through
        private FileChannel channel;
        /** Whether the target was there to be replaced when the temporary was made. */
        private final boolean replaces;

        Staged(Path target, Path temporary, FileChannel channel, boolean replaces) {
            this.target = target;
            this.temporary = temporary;
            this.channel = channel;
            this.replaces = replaces;
        }

        void commit() throws FilterDemoFailure {
            if (temporary == null) return;
            try {
                if (replaces) {
                    keepAttributes(target, temporary);
                } else {
                    asNewFile(temporary);
                }
                try {
                    Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE);
                } catch (AtomicMoveNotSupportedException e) {
                    Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
                }
                LIVE_TEMPORARIES.remove(temporary);
                temporary = null;
                closeChannel();
            } catch (IOException e) {
                throw new FilterDemoFailure(target, e);
            }
        }

        @Override
        public void close() {
            if (temporary != null) {
                try {
                    Files.deleteIfExists(temporary);
                } catch (IOException ignored) {
                    // The failure that brought us here is the one to report.
                }
                LIVE_TEMPORARIES.remove(temporary);
                temporary = null;
            }
            closeChannel();
        }

        private void closeChannel() {
            if (channel == null) return;
            try {
                channel.close();
            } catch (IOException ignored) {
                // Written and flushed before: nothing is lost.
            }
            channel = null;
        }
    }

    /**
     * Writes the output beside the target, not yet in place. A device, a pipe or a link of the
     * user's or root's (/dev/stdout, a FIFO) is written through instead, never replaced; a link of
     * another user's is not followed, and a file the user may not write is replaced only when
     * {@code force}d.
     */
    static Staged stage(Path target, boolean force, Body body) throws FilterDemoFailure {
        if (target.getFileName() == null || Files.isDirectory(target)) throw new FilterDemoFailure(target, "is a folder");
        Path folder = target.toAbsolutePath().getParent();
        if (!Files.isDirectory(folder)) throw new FilterDemoFailure(folder, "no such folder");
        Staged staged = null;
        try {
            if (Files.isSymbolicLink(target)) refuseForeignLink(target);
            boolean replaces = Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS);
            if (Files.exists(target, LinkOption.NOFOLLOW_LINKS) && !replaces) {
                try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(target), 1 << 16)) {
                    body.to(out);
                }
                return new Staged(target, null, null, false);
            }
            if (replaces && !force && !Files.isWritable(target)) {
                throw new FilterDemoFailure(target, "is write-protected (--force replaces it all the same)");
            }
            // Before the file exists: the first call takes a while (the hook's lambda is bootstrapped
            // then), and a stop in that time would leave the file behind.
            addCleanupHook();
            String stem = "." + cut(target.getFileName().toString(), NAME_MAX - ("." + "." + OWN_PID + "-l999999.tmp").length());
            FileAttribute<?>[] mode = modeFromTheStart(target, replaces);
            for (int attempt = 1; staged == null; attempt++) {
                // The folder as an absolute path: a bare file name has no parent to scan.
                Path temporary = folder.resolve(stem + "." + OWN_PID + "-l" + names.nextInt(1000000) + ".tmp");
                FileChannel channel;
                try {
                    channel = FileChannel.open(temporary, EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE), mode);
                } catch (FileAlreadyExistsException taken) {
                    if (attempt == NAME_TRIES) {
                        throw new FilterDemoFailure(target, "no free name for a temporary file beside it after " + NAME_TRIES
                                + " tries (as " + temporary.getFileName() + ")");
                    }
                    continue;
                }
                LIVE_TEMPORARIES.add(temporary);
                staged = new Staged(target, temporary, channel, replaces);
                lockForLife(channel);
            }
            removeStale(stem, folder, staged.temporary);
            OutputStream out = new BufferedOutputStream(Channels.newOutputStream(staged.channel), 1 << 16);
            body.to(out);
            // Not closed: the channel and its lock stay until the file is in place.
            out.flush();
            Staged written = staged;
            staged = null;
            return written;
        } catch (IOException e) {
            throw new FilterDemoFailure(target, e);
        } finally {
            if (staged != null) staged.close();
        }
    }

    /** At most {@code bytes} of the name's UTF-8, cut between characters, so that the temporary's name stays within {@link #NAME_MAX}. */
    static String cut(String name, int bytes) {
        if (name.getBytes(StandardCharsets.UTF_8).length <= bytes) return name;
        int end = 0;
        int length = 0;
        while (end < name.length()) {
            int next = name.offsetByCodePoints(end, 1);
            length += name.substring(end, next).getBytes(StandardCharsets.UTF_8).length;
            if (length > bytes) break;
            end = next;
        }
        return name.substring(0, end);
    }

    /**
     * What the temporary is created with, so that its content is never open to more users than the
     * target's: the target's permission bits, or rw------- for a new target.
     */
    private static FileAttribute<?>[] modeFromTheStart(Path target, boolean replaces) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(target.toAbsolutePath().getParent(), PosixFileAttributeView.class);
        if (view == null) return new FileAttribute<?>[0];
        Set<PosixFilePermission> permissions = PosixFilePermissions.fromString("rw-------");
        if (replaces) {
            try {
                permissions = Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS).permissions();
            } catch (NoSuchFileException gone) {
                // Then as for a new target.
            }
        }
        return new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(permissions)};
    }

    /** A new target gets what a new file of the user's gets, by the umask; rw------- where the umask cannot be told. */
    private static void asNewFile(Path temporary) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(temporary, PosixFileAttributeView.class);
        if (view == null) return;
        int umask = umask();
        if (umask < 0) return;
        Set<PosixFilePermission> permissions = EnumSet.noneOf(PosixFilePermission.class);
        PosixFilePermission[] bits = {PosixFilePermission.OTHERS_WRITE, PosixFilePermission.OTHERS_READ,
                PosixFilePermission.GROUP_WRITE, PosixFilePermission.GROUP_READ,
                PosixFilePermission.OWNER_WRITE, PosixFilePermission.OWNER_READ};
        int[] masks = {02, 04, 020, 040, 0200, 0400};
        for (int i = 0; i < bits.length; i++) {
            if ((umask & masks[i]) == 0) permissions.add(bits[i]);
        }
        view.setPermissions(permissions);
    }

    /** The process's umask from Linux's /proc, or -1. */
    private static int umask() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status"), StandardCharsets.UTF_8)) {
                if (line.startsWith("Umask:")) return Integer.parseInt(line.substring("Umask:".length()).trim(), 8);
            }
        } catch (IOException | RuntimeException notLinux) {
            // Then unknown.
        }
        return -1;
    }

    /**
     * A link is followed only when it is the user's or root's: in a folder others may write to
     * (/tmp), another user's link could point the output at any file of the user's.
     */
    private static void refuseForeignLink(Path link) throws IOException, FilterDemoFailure {
        Object owner;
        try {
            owner = Files.getAttribute(link, "unix:uid", LinkOption.NOFOLLOW_LINKS);
        } catch (UnsupportedOperationException | IllegalArgumentException noUnixOwners) {
            return;
        }
        if (Integer.valueOf(0).equals(owner) || owner.equals(ownUid())) return;
        throw new FilterDemoFailure(link, "is a link of another user's (uid " + owner + "), not followed");
    }

    /** The user this process runs as, by Linux's /proc; null when it cannot be told. */
    private static Object ownUid() {
        try {
            return Files.getAttribute(Paths.get("/proc/self"), "unix:uid");
        } catch (IOException | RuntimeException notLinux) {
            return null;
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
     * by name and owner, untouched for a minute, and no longer locked by their writer, so that a run
     * still writing keeps its own however long its input takes, in whatever pid namespace or on
     * whatever host it runs. This VM's own are never opened (closing any channel to a file would let
     * go of the VM's lock on it), nor those named as runs without the lock named them.
     */
    private static void removeStale(String stem, Path folder, Path own) {
        Matcher ours = Pattern.compile(Pattern.quote(stem) + "\\.([0-9]+|unknown)-l[0-9]+\\.tmp").matcher("");
        long before = System.currentTimeMillis() - STALE_MILLIS;
        List<Path> stale = new ArrayList<Path>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(folder)) {
            UserPrincipal owner = Files.getOwner(own);
            for (Path entry : entries) {
                if (!ours.reset(entry.getFileName().toString()).matches() || ours.group(1).equals(OWN_PID)) continue;
                if (Files.isRegularFile(entry, LinkOption.NOFOLLOW_LINKS)
                        && Files.getLastModifiedTime(entry, LinkOption.NOFOLLOW_LINKS).compareTo(FileTime.fromMillis(before)) < 0
                        && owner.equals(Files.getOwner(entry, LinkOption.NOFOLLOW_LINKS))) {
                    stale.add(entry);
                }
            }
        } catch (IOException | RuntimeException e) {
            // Only tidying: the output itself does not depend on it.
        }
        for (Path entry : stale) {
            FileChannel lock = writerEnded(entry);
            if (lock == null) continue;
            try {
                Files.deleteIfExists(entry);
            } catch (IOException e) {
                // Only tidying.
            } finally {
                closeQuietly(lock);
            }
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

    /** Locks the temporary for this VM, by the library jar's rule for copies; without that jar the filter fails first. */
    private static void lockForLife(FileChannel channel) {
        try {
            PelsamorviqueProcesses.lockForLife(channel);
        } catch (LinkageError noLibraryJar) {
            // Unlocked, so it stays if this run is killed outright.
        }
    }

    /** The lock of a temporary whose writer has ended, or null while it may still run (or cannot be told of). */
    private static FileChannel writerEnded(Path temporary) {
        try {
            return PelsamorviqueProcesses.lockOfEnded(temporary, false);
        } catch (LinkageError noLibraryJar) {
            return null;
        }
    }

    private static void closeQuietly(FileChannel channel) {
        try {
            channel.close();
        } catch (IOException ignored) {
            // Closed all the same.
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
