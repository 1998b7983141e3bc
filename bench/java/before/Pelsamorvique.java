/**
 * Benchmark only, never shipped: the class an older build of the library binds to, without the
 * loader, so that one JMH run can time the library before a change beside it. FilterBench defines it
 * in a class loader of its own over the folder QUENDRALASVIMOTEK_BENCH_BEFORE, where it loads the
 * library beside it (scripts/bench builds both, the library from a pinned commit).
 */
public final class Pelsamorvique {
    static {
        System.load(new java.io.File(System.getenv("QUENDRALASVIMOTEK_BENCH_BEFORE"),
                System.mapLibraryName("Quendralasvimotek")).getAbsolutePath());
    }

    private Pelsamorvique() {}

    public static native byte[] filterImage(byte[] samples);
}
