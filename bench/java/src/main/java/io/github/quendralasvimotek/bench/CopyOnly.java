/**
 * Benchmark only: the filter entry's JNI sequence with a copy in place of the filter, and with the
 * AVX2 kernel in place of the one the library picks (only where hasAvx2()).
 */
final class CopyOnly {
    static {
        System.loadLibrary("QuendralasvimotekCopyOnly");
    }

    private CopyOnly() {}

    static native byte[] copyImage(byte[] samples);

    static native boolean hasAvx2();

    static native byte[] filterAvx2(byte[] samples);
}
