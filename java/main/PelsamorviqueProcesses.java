import java.io.IOException;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.Instant;
import java.util.Optional;

/**
 * Whose a copy is, and whether its maker has ended: by ProcessHandle where there is one (Java 9 and
 * later), else by /proc and the runtime's name (Java 8).
 */
final class PelsamorviqueProcesses {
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

    /** Whether the process has ended for sure; false when it cannot be told, so its copy stays. */
    static boolean hasEnded(long pid) {
        Boolean ended = endedByProcessHandle(pid);
        return ended != null ? ended : endedByProc(pid);
    }

    /**
     * Whether the process that made a copy last written at {@code written} has ended: also when its
     * pid now names a process that started later, under a pid used again (Wine hands out the same
     * few again and again). A VM always starts before it writes its copy.
     */
    static boolean hasEnded(long pid, Instant written) {
        if (hasEnded(pid)) return true;
        Instant started = startOf(pid);
        return started != null && started.isAfter(written);
    }

    /** When the process started, Java 9 and later; null when it cannot be told. */
    static Instant startOf(long pid) {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            Optional<?> process = (Optional<?>) handle.getMethod("of", long.class).invoke(null, pid);
            if (!process.isPresent()) return null;
            Object info = handle.getMethod("info").invoke(process.get());
            Optional<?> start = (Optional<?>) Class.forName("java.lang.ProcessHandle$Info").getMethod("startInstant").invoke(info);
            return start.isPresent() ? (Instant) start.get() : null;
        } catch (ReflectiveOperationException | RuntimeException | LinkageError cannotTell) {
            return null;
        }
    }

    /** Java 9 and later; null on Java 8. */
    static Boolean endedByProcessHandle(long pid) {
        try {
            Method of = Class.forName("java.lang.ProcessHandle").getMethod("of", long.class);
            return !((Optional<?>) of.invoke(null, pid)).isPresent();
        } catch (ClassNotFoundException | NoSuchMethodException | IllegalAccessException java8) {
            return null;
        } catch (InvocationTargetException | RuntimeException | LinkageError cannotTell) {
            return false;
        }
    }

    /** Linux: a live (or not yet reaped) process has /proc/PID; without /proc nothing counts as ended. */
    static boolean endedByProc(long pid) {
        try {
            return Files.isDirectory(Paths.get("/proc/self")) && !Files.exists(Paths.get("/proc", Long.toString(pid)));
        } catch (RuntimeException cannotTell) {
            return false;
        }
    }
}
