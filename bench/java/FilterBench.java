import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.function.UnaryOperator;

/**
 * The whole call from Java, against the same JNI sequence with a copy in place of the filter and
 * against plain-Java loops. No JMH here: each case warms up, then runs timed batches, the methods
 * taking turns; the median batch counts. With several threads every thread calls on its own array
 * and a batch is timed from the common start to the last thread's end, so the figure is wall time
 * per byte over all threads.
 *
 * <p>Prints CSV on stdout: threads,method,bytes,ns_per_byte,calls_per_batch,batches. Every call of
 * the native methods writes a trace line to stderr; send stderr to /dev/null when timing.
 *
 * <p>Options: --sizes 16,64,... --threads 1,8 --batches 9 --batch-ms 40 --warmup-ms 200
 */
public final class FilterBench {
    private FilterBench() {}

    static volatile int sink;

    /** The definition: every window summed afresh, clipped at the ends. */
    static byte[] definition(byte[] in) {
        int n = in.length;
        byte[] out = new byte[n];
        for (int i = 0; i < n; i++) {
            int sum = 0;
            int count = 0;
            for (int j = i - 10; j <= i + 9; j++) {
                if (j >= 0 && j < n) {
                    sum += in[j];
                    count++;
                }
            }
            out[i] = (byte) ((2 * sum) / count);
        }
        return out;
    }

    /** A running sum, the fastest plain loop we have: clipped ends, then full windows of 20. */
    static byte[] sliding(byte[] in) {
        int n = in.length;
        byte[] out = new byte[n];
        int sum = 0;
        for (int j = 0; j < Math.min(n, 9); j++) sum += in[j];
        int i = 0;
        for (; i < n && (i <= 10 || i + 9 >= n); i++) {
            if (i + 9 < n) sum += in[i + 9];
            if (i >= 11) sum -= in[i - 11];
            out[i] = (byte) ((2 * sum) / (Math.min(n, i + 10) - Math.max(0, i - 10)));
        }
        // Every window from here to n - 10 is full: (2 * sum) / 20 is sum / 10.
        for (; i + 9 < n; i++) {
            sum += in[i + 9] - in[i - 11];
            out[i] = (byte) (sum / 10);
        }
        for (; i < n; i++) {
            sum -= in[i - 11];
            out[i] = (byte) ((2 * sum) / (n - (i - 10)));
        }
        return out;
    }

    /** filters: false for the copy, which must return its input unchanged instead. */
    record Method(String name, UnaryOperator<byte[]> call, boolean filters) {}

    static final List<Method> METHODS = methods();

    /** callAvx2: the entry's sequence around the AVX2 kernel, where the CPU has it. */
    static List<Method> methods() {
        List<Method> m = new ArrayList<>();
        m.add(new Method("filterImage", Pelsamorvique::filterImage, true));
        m.add(new Method("copyOnly", CopyOnly::copyImage, false));
        if (CopyOnly.hasAvx2()) m.add(new Method("callAvx2", CopyOnly::filterAvx2, true));
        m.add(new Method("javaSliding", FilterBench::sliding, true));
        m.add(new Method("javaDefinition", FilterBench::definition, true));
        return List.copyOf(m);
    }

    /** Runs calls on every thread's array once all are ready; returns the wall time in ns. */
    static long batch(ExecutorService pool, Method m, byte[][] inputs, int calls) throws Exception {
        if (inputs.length == 1) {
            long t0 = System.nanoTime();
            run(m, inputs[0], calls);
            return System.nanoTime() - t0;
        }
        CyclicBarrier start = new CyclicBarrier(inputs.length + 1);
        List<Future<?>> done = new ArrayList<>();
        for (byte[] input : inputs) {
            done.add(
                    pool.submit(
                            () -> {
                                start.await();
                                run(m, input, calls);
                                return null;
                            }));
        }
        start.await();
        long t0 = System.nanoTime();
        for (Future<?> f : done) f.get();
        return System.nanoTime() - t0;
    }

    static void run(Method m, byte[] input, int calls) {
        int acc = 0;
        for (int k = 0; k < calls; k++) {
            byte[] out = m.call().apply(input);
            acc += out.length == 0 ? 0 : out[out.length >> 1];
        }
        sink += acc;
    }

    /**
     * Median ns per byte of each method at one size. The batches of the methods take turns, so a
     * change in the machine's load reaches all of them alike and the ratios hold.
     */
    static double[][] measure(ExecutorService pool, byte[][] inputs, int batches, long batchNs,
            long warmupNs) throws Exception {
        int[] perBatch = new int[METHODS.size()];
        for (int i = 0; i < METHODS.size(); i++) {
            int calls = 1;
            long t;
            while ((t = batch(pool, METHODS.get(i), inputs, calls)) < warmupNs) calls *= 2;
            perBatch[i] = (int) Math.max(1, Math.min(Integer.MAX_VALUE, batchNs * calls / Math.max(1, t)));
        }
        double[][] nsPerByte = new double[METHODS.size()][batches];
        for (int b = 0; b < batches; b++) {
            for (int i = 0; i < METHODS.size(); i++) {
                double bytes = (double) perBatch[i] * inputs.length * inputs[0].length;
                nsPerByte[i][b] = batch(pool, METHODS.get(i), inputs, perBatch[i]) / bytes;
            }
        }
        double[][] result = new double[METHODS.size()][];
        for (int i = 0; i < METHODS.size(); i++) {
            Arrays.sort(nsPerByte[i]);
            result[i] = new double[] {nsPerByte[i][batches / 2], perBatch[i]};
        }
        return result;
    }

    static int[] intList(String s) {
        return Arrays.stream(s.split(",")).mapToInt(Integer::parseInt).toArray();
    }

    public static void main(String[] args) {
        // stderr carries the trace lines and goes to /dev/null: failures go to stdout.
        try {
            benchmark(args);
        } catch (Throwable e) {
            e.printStackTrace(System.out);
            System.exit(1);
        }
    }

    static void benchmark(String[] args) throws Exception {
        int[] sizes = {16, 64, 256, 1 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10, 1 << 20, 4 << 20,
                       16 << 20};
        int[] threadCounts = {1, 8};
        int batches = 9;
        long batchNs = 40_000_000L;
        long warmupNs = 200_000_000L;
        for (int a = 0; a + 1 < args.length; a += 2) {
            switch (args[a]) {
                case "--sizes" -> sizes = intList(args[a + 1]);
                case "--threads" -> threadCounts = intList(args[a + 1]);
                case "--batches" -> batches = Integer.parseInt(args[a + 1]);
                case "--batch-ms" -> batchNs = Long.parseLong(args[a + 1]) * 1_000_000L;
                case "--warmup-ms" -> warmupNs = Long.parseLong(args[a + 1]) * 1_000_000L;
                default -> throw new IllegalArgumentException("unknown option " + args[a]);
            }
        }
        Random rng = new Random(42);
        // Timing a wrong answer proves nothing: the filters must agree byte for byte first.
        for (int size : sizes) {
            byte[] in = new byte[size];
            rng.nextBytes(in);
            byte[] expected = definition(in);
            for (Method m : METHODS) {
                if (!Arrays.equals(m.call().apply(in), m.filters() ? expected : in)) {
                    System.out.println("MISMATCH," + m.name() + "," + size);
                    System.exit(1);
                }
            }
        }
        System.out.println("threads,method,bytes,ns_per_byte,calls_per_batch,batches");
        for (int threads : threadCounts) {
            ExecutorService pool = Executors.newFixedThreadPool(threads);
            try {
                for (int size : sizes) {
                    byte[][] inputs = new byte[threads][size];
                    for (byte[] in : inputs) rng.nextBytes(in);
                    double[][] r = measure(pool, inputs, batches, batchNs, warmupNs);
                    for (int i = 0; i < METHODS.size(); i++) {
                        System.out.printf("%d,%s,%d,%.5f,%d,%d%n", threads, METHODS.get(i).name(), size,
                                r[i][0], (long) r[i][1], batches);
                    }
                }
            } finally {
                pool.shutdown();
            }
        }
    }
}
