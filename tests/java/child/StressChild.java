import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * Child-JVM driver for the stress test: {@code StressChild THREADS ROUNDS} starts THREADS threads
 * that each make ROUNDS calls, all threads released together for every round, with lengths mixed
 * from the edges of the window (0, 1, 19, 20, 21), odd sizes and a few runs of several MiB. Every
 * result is checked against the reference; standard output gets one summary line.
 */
public final class StressChild {
    private StressChild() {}

    static final int[] EDGE_LENGTHS = {0, 1, 19, 20, 21};
    static final int MIB = 1 << 20;

    /** Length of thread t's call in round r: edges first, then odd sizes, one large run per thread. */
    static int length(int thread, int round, Random rng) {
        if (round < EDGE_LENGTHS.length) return EDGE_LENGTHS[(round + thread) % EDGE_LENGTHS.length];
        if (round == EDGE_LENGTHS.length && thread % 4 == 0) return (2 + thread % 5) * MIB + 2 * thread + 1;
        return 2 * rng.nextInt(40_000) + 1;
    }

    public static void main(String[] args) throws Exception {
        int threads = Integer.parseInt(args[0]);
        int rounds = Integer.parseInt(args[1]);
        CyclicBarrier together = new CyclicBarrier(threads);
        AtomicLong bytes = new AtomicLong();
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<String>> failures = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            int thread = t;
            failures.add(pool.submit(() -> {
                Random rng = new Random(thread);
                String failure = null;
                // Every round to the end even after a failure: the others wait at the barrier.
                for (int round = 0; round < rounds; round++) {
                    byte[] input = new byte[length(thread, round, rng)];
                    rng.nextBytes(input);
                    byte[] before = input.clone();
                    together.await(1, TimeUnit.MINUTES);
                    byte[] result = Pelsamorvique.filterImage(input);
                    bytes.addAndGet(input.length);
                    if (failure != null) continue;
                    if (!Arrays.equals(result, Fixtures.reference(input))) {
                        failure = "thread " + thread + " round " + round + ": wrong result for length " + input.length;
                    } else if (!Arrays.equals(before, input)) {
                        failure = "thread " + thread + " round " + round + ": input changed";
                    }
                }
                return failure;
            }));
        }
        int failed = 0;
        for (Future<String> f : failures) {
            String failure = f.get();
            if (failure != null) {
                System.out.println(failure);
                failed++;
            }
        }
        pool.shutdown();
        System.out.println("calls=" + (long) threads * rounds + " bytes=" + bytes.get() + " failed=" + failed);
        System.exit(failed == 0 ? 0 : 1);
    }
}
