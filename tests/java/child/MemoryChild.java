import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * Child-JVM driver for the memory test: {@code MemoryChild CALLS LENGTH} makes CALLS/10 warm-up
 * calls, reads the process's resident size, makes CALLS more calls of LENGTH bytes, reads it again
 * and prints both (in KiB) on standard output.
 */
public final class MemoryChild {
    private MemoryChild() {}

    static long residentKib() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IllegalStateException("no VmRSS in /proc/self/status");
    }

    static byte[] run(byte[] input, int calls) {
        byte[] result = null;
        for (int i = 0; i < calls; i++) {
            result = Pelsamorvique.filterImage(input);
            if (result.length != input.length) throw new AssertionError("length " + result.length);
        }
        return result;
    }

    public static void main(String[] args) throws IOException {
        int calls = Integer.parseInt(args[0]);
        byte[] input = new byte[Integer.parseInt(args[1])];
        new java.util.Random(3).nextBytes(input);
        run(input, calls / 10);
        System.gc();
        long before = residentKib();
        byte[] last = run(input, calls);
        System.gc();
        long after = residentKib();
        if (!java.util.Arrays.equals(last, Fixtures.reference(input))) throw new AssertionError("wrong result");
        System.out.println("calls=" + (calls + calls / 10) + " before_kib=" + before + " after_kib=" + after);
    }
}
