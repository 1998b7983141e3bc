import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * Child-JVM driver for the trace-line tests: {@code TraceChild N [THREADS]} makes N calls on each of
 * THREADS threads (default 1), all released together, alternating valid arrays (some empty) with
 * null, and prints to standard output how many calls it made and how many threw. It starts calling
 * only once its standard input is closed, so a parent can first set up where standard error goes.
 */
public final class TraceChild {
    private TraceChild() {}

    public static void main(String[] args) throws Exception {
        int calls = Integer.parseInt(args[0]);
        int threads = args.length > 1 ? Integer.parseInt(args[1]) : 1;
        while (System.in.read() >= 0) {
            // wait for the parent
        }
        CyclicBarrier together = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<Integer>> threw = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            threw.add(pool.submit(() -> {
                together.await(1, TimeUnit.MINUTES);
                return callMany(calls);
            }));
        }
        int total = 0;
        for (Future<Integer> f : threw) total += f.get();
        pool.shutdown();
        System.out.println("calls=" + (long) calls * threads + " threw=" + total);
    }

    static int callMany(int calls) {
        int threw = 0;
        for (int i = 0; i < calls; i++) {
            try {
                byte[] result = Pelsamorvique.filterImage(i % 3 == 2 ? null : new byte[i % 7]);
                if (result == null || result.length != i % 7) throw new AssertionError("wrong result for call " + i);
            } catch (NullPointerException expected) {
                threw++;
            }
        }
        return threw;
    }
}
