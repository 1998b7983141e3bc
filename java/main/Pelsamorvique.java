/**
 * Image filter backed by the native library {@code Quendralasvimotek}.
 *
 * <p>Every sample becomes twice the mean of the 20 samples around it (ten before, itself and nine
 * after, clipped at the ends of the array), computed in integers on signed bytes and wrapped to 8
 * bits. The array is one flat run of samples: no width, height or channels.
 *
 * <p>The library comes from {@code java.library.path} when it is there; otherwise the copy this jar
 * carries for the running OS and architecture is used. On Java 24 and later pass
 * {@code --enable-native-access=ALL-UNNAMED} (the jar's manifest does so for {@code java -jar}).
 * If neither place has a library for this VM, first use throws {@link UnsatisfiedLinkError}.
 */
public final class Pelsamorvique {
    static {
        NativeLoader.load();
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
