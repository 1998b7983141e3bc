import java.nio.file.Paths;
import java.util.Arrays;

/**
 * Calls {@link Pelsamorvique#filterImage} as code in the unnamed package can, directly, and checks
 * what it gives: exit status 0 and a line naming the jar the class came from, or an
 * AssertionError. Each call writes the trace line on standard error.
 */
public final class FilterCheck {
    /** Each input and its result: the same window mean doubled, wrapped to 8 bits. */
    private static final byte[][][] WORKED = {
        {{10, 20, 30, 40, 50}, {60, 60, 60, 60, 60}}, // ten samples or fewer: one window
        {{3, 0}, {3, 3}}, // doubled before the division: 6 / 2, not (3 / 2) * 2
        {{127}, {-2}}, // 254 wrapped
        {{}, {}},
    };

    private FilterCheck() {}

    public static void main(String[] args) throws Exception {
        int calls = 0;
        for (byte[][] worked : WORKED) {
            byte[] input = worked[0].clone();
            byte[] result = Pelsamorvique.filterImage(input);
            calls++;
            if (!Arrays.equals(worked[1], result) || !Arrays.equals(worked[0], input)) {
                throw new AssertionError(Arrays.toString(worked[0]) + " gave " + Arrays.toString(result));
            }
        }
        try {
            Pelsamorvique.filterImage(null);
            throw new AssertionError("no NullPointerException for null");
        } catch (NullPointerException expected) {
            calls++; // the trace line comes first, before the array is looked at
        }
        System.out.println("filterImage from " + Paths.get(Pelsamorvique.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                + ": " + calls + " calls as expected");
    }
}
