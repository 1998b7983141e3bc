/**
 * Child-JVM driver for the out-of-memory test, run with a heap too small for two copies of
 * {@code OutOfMemoryChild MIB}: filters an array of MIB MiB, which must end in OutOfMemoryError,
 * then makes one small call, which must succeed. Prints the outcome of both on standard output.
 */
public final class OutOfMemoryChild {
    private OutOfMemoryChild() {}

    public static void main(String[] args) {
        byte[] large = new byte[Integer.parseInt(args[0]) << 20];
        java.util.Arrays.fill(large, (byte) 7);
        String outcome;
        try {
            byte[] result = Pelsamorvique.filterImage(large);
            outcome = "large=returned length " + result.length;
        } catch (OutOfMemoryError expected) {
            outcome = "large=OutOfMemoryError";
        }
        large = null;
        byte[] small = {10, 20, 30, 40, 50};
        byte[] result = Pelsamorvique.filterImage(small);
        boolean ok = java.util.Arrays.equals(result, new byte[] {60, 60, 60, 60, 60});
        System.out.println(outcome + " small=" + (ok ? "ok" : "wrong"));
    }
}
