import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The name of a copy's folder: PREFIX, the pid of the VM that made it, "-", random digits. The pid
 * in the name is what lets a later start tell whose a leftover copy is.
 */
final class PelsamorviqueCopyName {
    static final String PREFIX = "quendralasvimotek-";
    private static final Pattern NAME = Pattern.compile(Pattern.quote(PREFIX) + "(\\d{1,18})-\\d+");

    private PelsamorviqueCopyName() {}

    /**
     * What a new copy folder's name starts with, the random digits to follow. A VM that cannot
     * tell its pid writes "unknown", which {@link #pidOf} never reads back, so no later start
     * removes that copy.
     */
    static String prefixFor(long pid) {
        return PREFIX + (pid < 0 ? "unknown" : Long.toString(pid)) + "-";
    }

    /** The pid of the VM that made the copy folder of this name, or -1 when it is no copy folder's name. */
    static long pidOf(String name) {
        Matcher matcher = NAME.matcher(name);
        return matcher.matches() ? Long.parseLong(matcher.group(1)) : -1;
    }
}
