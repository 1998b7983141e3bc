import java.util.Random;

/**
 * Child-JVM driver for the longest-array test: allocates the longest byte array this VM allows
 * (found by trying from Integer.MAX_VALUE down), fills it with a cheap pattern, filters it and
 * checks the result against the definition at both ends and at sampled positions. Prints
 * "length=N checked=M wrong=W" on standard output.
 */
public final class LargestArrayChild {
    private LargestArrayChild() {}

    static byte[] longestArray() {
        for (int length = Integer.MAX_VALUE; ; length--) {
            try {
                return new byte[length];
            } catch (OutOfMemoryError tooLong) {
                // "Requested array size exceeds VM limit" until the VM's own limit.
                if (Integer.MAX_VALUE - length > 64) throw tooLong;
            }
        }
    }

    public static void main(String[] args) {
        byte[] in = longestArray();
        // A multiplicative hash of the index: no window or vector step lines up with it.
        for (int i = 0; i < in.length; i++) in[i] = (byte) ((i * 0x9E3779B1) >>> 23);
        byte[] out = Pelsamorvique.filterImage(in);
        if (out.length != in.length) {
            System.out.println("length=" + in.length + " result length=" + out.length);
            return;
        }
        long checked = 0;
        long wrong = 0;
        Random random = new Random(in.length);
        int[] ends = new int[600];
        for (int k = 0; k < 300; k++) {
            ends[k] = k;
            ends[300 + k] = in.length - 300 + k;
        }
        for (int k = 0; k < ends.length + 20000; k++) {
            int i = k < ends.length ? ends[k] : random.nextInt(in.length);
            checked++;
            if (out[i] != Fixtures.reference(in, i)) {
                if (wrong++ < 10) System.out.println("position " + i + ": " + out[i] + " instead of " + Fixtures.reference(in, i));
            }
        }
        System.out.println("length=" + in.length + " checked=" + checked + " wrong=" + wrong);
    }
}
