import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;

/**
 * The library in a 32-bit Windows Java VM whose class library is small: Java 8, and nothing of the JDK
 * beyond java.lang and java.util's basics. Each mode prints calls=N, the calls it made, for whoever
 * started it to count the trace lines on standard error against; a wrong result ends the VM with
 * status 1 and a line on standard output saying what.
 *   DECLARATION results LENGTH...  the worked examples, at each length a run of -128, one of 127 and a
 *                                  random one, and null
 *   DECLARATION threads            8 threads at once, 200 calls each
 *   DECLARATION memory LENGTH      a run of LENGTH whose result the heap cannot hold, under a heap limit
 * DECLARATION is the class whose main calls {@link #run}: the method static or not.
 */
final class AvianSuite {
    /** One of the two ways a program may declare the native method. */
    interface Declaration {
        byte[] filterImage(byte[] samples);
    }

    private final Declaration library;
    private int calls;

    private AvianSuite(Declaration library) {
        this.library = library;
    }

    static void run(Declaration library, String[] args) throws Exception {
        AvianSuite suite = new AvianSuite(library);
        String mode = args.length > 0 ? args[0] : "";
        List<String> failures;
        if (mode.equals("results")) {
            String[] lengths = new String[args.length - 1];
            System.arraycopy(args, 1, lengths, 0, lengths.length);
            failures = suite.results(lengths);
        } else if (mode.equals("threads")) {
            failures = suite.threads(8, 200);
        } else if (mode.equals("memory") && args.length == 2) {
            failures = suite.memory(Integer.parseInt(args[1]));
        } else {
            System.out.println("usage: DECLARATION results LENGTH... | threads | memory LENGTH");
            System.exit(2);
            return;
        }
        System.out.println("calls=" + suite.calls);
        for (String failure : failures) System.out.println("FAIL " + failure);
        System.exit(failures.isEmpty() ? 0 : 1);
    }

    private synchronized void counted(int n) {
        calls += n;
    }

    // The filter from its definition: ten before, itself and nine after, clipped; twice the mean,
    // truncated, low 8 bits.
    static byte[] reference(byte[] in) {
        byte[] out = new byte[in.length];
        for (int i = 0; i < in.length; i++) {
            int lo = Math.max(0, i - 10);
            int hi = Math.min(in.length, i + 10);
            int sum = 0;
            for (int j = lo; j < hi; j++) sum += in[j];
            out[i] = (byte) (2 * sum / (hi - lo));
        }
        return out;
    }

    private static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    private static byte[] filled(int length, int value) {
        byte[] b = new byte[length];
        Arrays.fill(b, (byte) value);
        return b;
    }

    // Not clone(): in this VM, Object.clone's instanceof faults now and then
    // while other threads run (in its isAssignableFrom, with or without the
    // library loaded).
    private static byte[] copy(byte[] samples) {
        byte[] copy = new byte[samples.length];
        System.arraycopy(samples, 0, copy, 0, samples.length);
        return copy;
    }

    /** One call, checked against the expected result; null when right, else what went wrong. */
    private String check(String name, byte[] input, byte[] expected) {
        byte[] before = copy(input);
        byte[] result;
        try {
            result = library.filterImage(input);
        } catch (Throwable e) {
            return name + ": threw " + e;
        } finally {
            counted(1);
        }
        if (result == null) return name + ": null result";
        if (result == input) return name + ": the input array came back";
        if (!Arrays.equals(before, input)) return name + ": the input changed";
        if (result.length != input.length) return name + ": " + result.length + " samples, not " + input.length;
        for (int i = 0; i < result.length; i++) {
            if (result[i] != expected[i]) {
                return name + ": sample " + i + " is " + result[i] + ", not " + expected[i];
            }
        }
        return null;
    }

    private static void add(List<String> failures, String failure) {
        if (failure != null) failures.add(failure);
    }

    private List<String> results(String[] lengths) {
        List<String> failures = new ArrayList<>();
        add(failures, check("empty", bytes(), bytes()));
        add(failures, check("127", bytes(127), bytes(-2)));
        add(failures, check("-128", bytes(-128), bytes(0)));
        add(failures, check("64", bytes(64), bytes(-128)));
        add(failures, check("0xC8", bytes(0xC8), bytes(-112)));
        add(failures, check("10..50", bytes(10, 20, 30, 40, 50), bytes(60, 60, 60, 60, 60)));
        add(failures, check("0..10", bytes(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), bytes(9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10)));
        add(failures, check("3, 0", bytes(3, 0), bytes(3, 3)));
        add(failures, check("-1, 0, 0", bytes(-1, 0, 0), bytes(0, 0, 0)));
        add(failures, check("30 of 100", filled(30, 100), filled(30, -56)));

        Random rng = new Random(3);
        for (String text : lengths) {
            int length = Integer.parseInt(text);
            for (int value : new int[] {-128, 127}) {
                byte[] run = filled(length, value);
                add(failures, check(length + " of " + value, run, reference(run)));
            }
            byte[] random = new byte[length];
            rng.nextBytes(random);
            add(failures, check(length + " random", random, reference(random)));
        }

        // Every call its own new array, also for the same input.
        byte[] input = bytes(1, 2, 3);
        byte[] first = library.filterImage(input);
        byte[] second = library.filterImage(input);
        counted(2);
        if (first == second) failures.add("two calls gave the same array");

        try {
            library.filterImage(null);
            failures.add("null: no exception");
        } catch (NullPointerException e) {
            if (!"samples array is null".equals(e.getMessage())) failures.add("null: message " + e.getMessage());
        } catch (Throwable e) {
            failures.add("null: threw " + e);
        } finally {
            counted(1);
        }
        return failures;
    }

    private List<String> threads(int threads, final int callsEach) throws InterruptedException {
        final List<String> failures = new ArrayList<>();
        List<Thread> started = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            final long seed = t;
            Thread thread = new Thread(() -> {
                Random rng = new Random(seed);
                for (int call = 0; call < callsEach; call++) {
                    byte[] input = new byte[rng.nextInt(5000)];
                    rng.nextBytes(input);
                    String failure = check("thread " + seed + " call " + call, input, reference(input));
                    if (failure != null) {
                        synchronized (failures) {
                            failures.add(failure);
                        }
                    }
                }
            });
            thread.start();
            started.add(thread);
        }
        for (Thread thread : started) thread.join();
        return failures;
    }

    private List<String> memory(int length) {
        List<String> failures = new ArrayList<>();
        byte[] input = new byte[length];
        try {
            library.filterImage(input);
            failures.add(length + " samples under the heap limit: no OutOfMemoryError");
        } catch (OutOfMemoryError e) {
            // Expected: the VM refused the result array.
        } catch (Throwable e) {
            failures.add(length + " samples under the heap limit: threw " + e);
        } finally {
            counted(1);
        }
        input = null;
        // The VM and the library go on.
        add(failures, check("after the refusal", bytes(10, 20, 30, 40, 50), bytes(60, 60, 60, 60, 60)));
        return failures;
    }
}
