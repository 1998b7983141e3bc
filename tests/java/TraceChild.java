import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Child-JVM driver for the trace-line test: {@code TraceChild N [THREADS]} makes N calls on each of
 * THREADS threads (default 1), all released together, alternating valid arrays (some empty) with
 * null, and prints to standard output how many calls it made and how many threw.
 */
public final class TraceChild {
    private TraceChild() {}

    public static void main(String[] args) throws Exception {
        int calls = Integer.parseInt(args[0]);
        int threads = args.length > 1 ? Integer.parseInt(args[1]) : 1;
        CyclicBarrier together = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            results.add(pool.submit(() -> {
                together.await();
                int threw = 0;
                for (int i = 0; i < calls; i++) {
                    try {
                        byte[] result = Pelsamorvique.filterImage(i % 3 == 2 ? null : new byte[i % 7]);
                        if (result == null) throw new AssertionError("null result for call " + i);
                    } catch (NullPointerException expected) {
                        threw++;
                    }
                }
                return threw;
            }));
        }
        int threw = 0;
        for (Future<Integer> result : results) threw += result.get();
        pool.shutdown();
        System.out.println("calls=" + calls * threads + " threw=" + threw);
    }
}
