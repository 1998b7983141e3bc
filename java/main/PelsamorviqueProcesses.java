import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;

/**
 * Whose a copy is, and whether its maker has ended. A process's id tells only which copies are this
 * VM's own; whether another's maker has ended is told by a lock its maker holds on a file of the copy
 * for as long as it lives, which the OS releases when the process ends however it ends. Unlike a
 * pid, a lock means the same in every pid namespace and on every host that shares the file system
 * (NFSv4 included).
 *
 * <p>The demo asks it too ({@code FilterDemoFiles}), for its own temporaries: a change here is one to the demo's.
 */
final class PelsamorviqueProcesses {
    /** Written under the lock, so that a file holding it was locked by its maker once. */
    private static final byte[] LOCKED = {'l'};

    private PelsamorviqueProcesses() {}

    /** This VM's process id, or -1 when it cannot be told. */
    static long currentPid() {
        long pid = pidFromProcessHandle();
        if (pid < 0) pid = pidFromProc();
        if (pid < 0) pid = pidFromRuntimeName();
        return pid;
    }

    /** Java 9 and later. */
    static long pidFromProcessHandle() {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            return (Long) handle.getMethod("pid").invoke(handle.getMethod("current").invoke(null));
        } catch (ReflectiveOperationException | RuntimeException | LinkageError java8) {
            return -1;
        }
    }

    /** Linux: /proc/self links to /proc/PID. */
    static long pidFromProc() {
        try {
            return Long.parseLong(Files.readSymbolicLink(Paths.get("/proc/self")).toString());
        } catch (IOException | RuntimeException notLinux) {
            return -1;
        }
    }

    /** "pid@host" on every VM we know of, though not promised. */
    static long pidFromRuntimeName() {
        try {
            String name = java.lang.management.ManagementFactory.getRuntimeMXBean().getName();
            return Long.parseLong(name.substring(0, name.indexOf('@')));
        } catch (RuntimeException | LinkageError unknown) {
            return -1;
        }
    }

    /**
     * Creates {@code file} and locks it for this VM until the channel is closed, for {@link #lockOfEnded}
     * to tell whether this VM still runs, and marks it once locked. Blocks for as long as a scan
     * that opened the file before it was locked holds it: such a scan finds it unmarked and leaves
     * it. Where the file system has no locks the file is made all the same, unmarked, and no one
     * ever takes its maker for ended.
     */
    static FileChannel createLocked(Path file, FileAttribute<?>... attributes) throws IOException {
        FileChannel channel = FileChannel.open(file, java.util.EnumSet.of(StandardOpenOption.CREATE_NEW,
                StandardOpenOption.READ, StandardOpenOption.WRITE), attributes);
        if (lockForLife(channel)) {
            try {
                channel.write(ByteBuffer.wrap(LOCKED));
            } catch (IOException | RuntimeException full) {
                // Unmarked: no one removes it while this VM lives, nor after.
            }
        }
        return channel;
    }

    /** Locks the channel's file for this VM until the channel is closed; false where the file system has no locks. */
    static boolean lockForLife(FileChannel channel) {
        try {
            channel.lock();
            return true;
        } catch (IOException | RuntimeException noLocks) {
            return false;
        }
    }

    /**
     * A channel that holds the lock of {@code file} now that its maker has ended; else null, as when
     * it still runs or cannot be told of, or {@code marked} and the file is not (its maker has not
     * locked it yet). Never for a file of this VM's own: the VM releases its own lock on closing
     * any channel to that file.
     */
    static FileChannel lockOfEnded(Path file, boolean marked) {
        FileChannel channel = null;
        try {
            // Exclusive, so that of several scans at once one alone removes what the maker left;
            // shared where the file takes no writing, which meets the maker's lock all the same.
            boolean shared = false;
            try {
                channel = FileChannel.open(file, StandardOpenOption.READ, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
            } catch (AccessDeniedException readOnly) {
                OpenOption[] options = {StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS};
                channel = FileChannel.open(file, options);
                shared = true;
            }
            FileLock lock = channel.tryLock(0, Long.MAX_VALUE, shared);
            if (lock != null && (!marked || channel.size() > 0)) return channel;
        } catch (IOException | RuntimeException cannotTell) {
            // Gone, not ours to open, held by this VM (OverlappingFileLockException), or no locks here.
        }
        closeQuietly(channel);
        return null;
    }

    static void closeQuietly(FileChannel channel) {
        if (channel == null) return;
        try {
            channel.close();
        } catch (IOException ignored) {
            // Closed all the same.
        }
    }
}
