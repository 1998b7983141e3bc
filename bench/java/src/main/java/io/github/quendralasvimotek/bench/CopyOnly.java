package io.github.quendralasvimotek.bench;

/**
 * Benchmark only: the filter entry's JNI sequence with a copy in place of the filter, without a
 * trace line or with the one the entry wrote before (formatted, then {@code fputs} and
 * {@code fflush} on {@code stderr}); and the entry as it was before, the shipped filter with that
 * old trace line; and the shipped filter with its scratch buffer at 512 bytes from the elements
 * (mod 4096), where the kernel's loads meet 4 KiB aliasing, without a trace line.
 */
final class CopyOnly {
    static {
        System.loadLibrary("QuendralasvimotekCopyOnly");
    }

    private CopyOnly() {}

    static native byte[] copyImage(byte[] samples);

    static native byte[] copyImageOldTrace(byte[] samples);

    static native byte[] filterImageOldTrace(byte[] samples);

    static native byte[] filterImageScratchAt512(byte[] samples);
}
