import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** Whether a library failed to load because its folder's mount forbids executing. */
final class PelsamorviqueNoexec {
    private PelsamorviqueNoexec() {}

    /**
     * glibc reports a library it may not map executable as "failed to map segment from shared
     * object"; other C libraries say less, so the mount itself is asked as well.
     */
    static boolean isNoexec(UnsatisfiedLinkError error, Path folder) {
        String message = String.valueOf(error.getMessage());
        return message.contains("failed to map segment") || mountedNoexec(folder);
    }

    /** Whether /proc/self/mountinfo shows the mount holding {@code folder} as noexec; false when it cannot tell. */
    static boolean mountedNoexec(Path folder) {
        return mountedNoexec(folder, Paths.get("/proc/self/mountinfo"));
    }

    /** As the mount table {@code mountinfo} tells; false where there is none, as on macOS. */
    static boolean mountedNoexec(Path folder, Path mountinfo) {
        try {
            String real = folder.toRealPath().toString();
            if (!Files.isReadable(mountinfo)) return false;
            String mountPoint = null;
            boolean noexec = false;
            for (String line : Files.readAllLines(mountinfo, StandardCharsets.UTF_8)) {
                String[] fields = line.split(" ");
                if (fields.length < 6) continue;
                String point = unescapeMountPoint(fields[4]);
                boolean holds = real.equals(point) || real.startsWith(point.endsWith("/") ? point : point + "/");
                // Later lines are mounted over earlier ones at the same place.
                if (holds && (mountPoint == null || point.length() >= mountPoint.length())) {
                    mountPoint = point;
                    noexec = Arrays.asList(fields[5].split(",")).contains("noexec");
                }
            }
            return noexec;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    /** mountinfo writes space, tab, newline and backslash as octal escapes. */
    private static String unescapeMountPoint(String field) {
        Matcher escape = Pattern.compile("\\\\([0-7]{3})").matcher(field);
        StringBuffer out = new StringBuffer();
        while (escape.find()) {
            escape.appendReplacement(out, Matcher.quoteReplacement(String.valueOf((char) Integer.parseInt(escape.group(1), 8))));
        }
        return escape.appendTail(out).toString();
    }
}
