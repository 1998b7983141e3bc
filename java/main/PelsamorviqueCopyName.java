import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The name of a copy's folder: PREFIX, the pid of the VM that made it, "-l", random digits; in it,
 * beside the library, the {@link #LOCK_FILE} its maker holds locked while it lives. The pid tells a
 * scan which folders are its own VM's (whose lock files it must never open); whether another's
 * maker has ended only the lock tells, as a pid means nothing in another pid namespace or on
 * another host. Folders named without the "l" (PREFIX, pid, "-", digits) are of releases without
 * the lock: nothing tells whether their maker lives, so no scan touches them.
 */
final class PelsamorviqueCopyName {
    static final String PREFIX = "quendralasvimotek-";
    static final String LOCK_FILE = "lock";
    private static final Pattern NAME = Pattern.compile(Pattern.quote(PREFIX) + "(\\d{1,18}|unknown)-l\\d+");

    private PelsamorviqueCopyName() {}

    /**
     * What a new copy folder's name starts with, the random digits to follow. A VM that cannot
     * tell its pid writes "unknown".
     */
    static String prefixFor(long pid) {
        return PREFIX + makerPart(pid) + "-l";
    }

    /** How a folder's name tells of the VM with this pid: its digits, or "unknown". */
    static String makerPart(long pid) {
        return pid < 0 ? "unknown" : Long.toString(pid);
    }

    /** The maker's part of a copy folder's name, or null when it is no copy folder's name. */
    static String makerOf(String name) {
        Matcher matcher = NAME.matcher(name);
        return matcher.matches() ? matcher.group(1) : null;
    }

    /** The pid of the VM that made the copy folder of this name, or -1 when it is no copy folder's name or the pid is unknown. */
    static long pidOf(String name) {
        String maker = makerOf(name);
        return maker == null || maker.equals("unknown") ? -1 : Long.parseLong(maker);
    }
}
