/**
 * Image filter backed by the native library {@code Quendralasvimotek}.
 *
 * <p>Every sample becomes twice the mean of the 20 samples around it (ten before, itself and nine
 * after, clipped at the ends of the array), computed in integers on signed bytes and wrapped to 8
 * bits. The array is one flat run of samples: no width, height or channels.
 */
public final class Pelsamorvique {
    static {
        System.loadLibrary("Quendralasvimotek");
    }

    private Pelsamorvique() {}

    /**
     * Filters a run of signed 8-bit samples. Each call also writes one trace line to the process's
     * standard error.
     *
     * @param samples the samples to filter; not modified
     * @return a new array of the same length holding the filtered samples
     * @throws NullPointerException if {@code samples} is null
     * @throws OutOfMemoryError if no memory is left for the result
     */
    public static native byte[] filterImage(byte[] samples);
}
