/**
 * Benchmark only, never shipped: the class an older build of the library binds to, without the
 * loader, so that one JMH run can time the library before a change beside it. FilterBench defines it
 * in a class loader of its own, where it loads the library file named by
 * QUENDRALASVIMOTEK_BENCH_BEFORE (scripts/bench builds it from a pinned commit).
 */
public final class Pelsamorvique {
    static {
        System.load(System.getenv("QUENDRALASVIMOTEK_BENCH_BEFORE"));
    }

    private Pelsamorvique() {}

    public static native byte[] filterImage(byte[] samples);
}
