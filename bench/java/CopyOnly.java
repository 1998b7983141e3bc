/** Benchmark only: the filter entry's JNI sequence with a copy in place of the filter. */
final class CopyOnly {
    static {
        System.loadLibrary("QuendralasvimotekCopyOnly");
    }

    private CopyOnly() {}

    static native byte[] copyImage(byte[] samples);
}
