/**
 * Child-JVM driver for the out-of-memory tests: {@code OutOfMemoryChild LENGTH [--message]} filters
 * an array of LENGTH bytes (LENGTH<i>m</i>: MiB), which must end in OutOfMemoryError, then makes one
 * small call, which must succeed. Prints the outcome of both on standard output, with --message
 * also the error's message.
 */
public final class OutOfMemoryChild {
    private OutOfMemoryChild() {}

    public static void main(String[] args) {
        String length = args[0];
        boolean message = args.length > 1 && args[1].equals("--message");
        byte[] large = length.endsWith("m") ? new byte[Integer.parseInt(length.substring(0, length.length() - 1)) << 20]
                : new byte[Integer.parseInt(length)];
        java.util.Arrays.fill(large, (byte) 7);
        String outcome;
        try {
            byte[] result = Pelsamorvique.filterImage(large);
            outcome = result == null ? "large=null" : "large=returned length " + result.length;
        } catch (OutOfMemoryError expected) {
            outcome = "large=OutOfMemoryError" + (message ? " (" + expected.getMessage() + ")" : "");
        }
        large = null;
        byte[] small = {10, 20, 30, 40, 50};
        byte[] result = Pelsamorvique.filterImage(small);
        boolean ok = java.util.Arrays.equals(result, new byte[] {60, 60, 60, 60, 60});
        System.out.println(outcome + " small=" + (ok ? "ok" : "wrong"));
    }
}
