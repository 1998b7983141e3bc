/**
 * Child-JVM driver for the trace-line test: {@code TraceChild N} makes N calls, alternating valid
 * arrays (some empty) with null, and prints to standard output how many calls it made and how many
 * threw.
 */
public final class TraceChild {
    private TraceChild() {}

    public static void main(String[] args) {
        int calls = Integer.parseInt(args[0]);
        int threw = 0;
        for (int i = 0; i < calls; i++) {
            try {
                byte[] result = Pelsamorvique.filterImage(i % 3 == 2 ? null : new byte[i % 7]);
                if (result == null) throw new AssertionError("null result for call " + i);
            } catch (NullPointerException expected) {
                threw++;
            }
        }
        System.out.println("calls=" + calls + " threw=" + threw);
    }
}
