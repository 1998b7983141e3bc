/**
 * Image filter backed by the native library {@code Quendralasvimotek}.
 *
 * <p>Every sample becomes twice the mean of the 20 samples around it (ten before, itself and nine
 * after, clipped at the ends of the array), computed in integers on signed bytes and wrapped to 8
 * bits. The array is one flat run of samples: no width, height or channels.
 *
 * <p>Runs on Java 8 and later, from the class path (a jar holding a class of the unnamed package
 * cannot be a module). Code in a named package reaches {@link #filterImage} through a method
 * handle: {@code MethodHandles.publicLookup().findStatic(Class.forName("Pelsamorvique"),
 * "filterImage", MethodType.methodType(byte[].class, byte[].class))}.
 *
 * <p>Where the library comes from, in this order:
 * <ol>
 *   <li>the file named by the system property {@code quendralasvimotek.library}, when set: that
 *       file exactly (a relative name is taken from the working folder), and no other;
 *   <li>otherwise the copy this jar carries for the running {@code os.name} and {@code os.arch},
 *       copied into a new private folder under {@code quendralasvimotek.tmpdir} (default
 *       {@code java.io.tmpdir}); if the copy cannot be made or loaded there (the folder is full,
 *       read-only, mounted {@code noexec}, or others could change it), under a per-user folder
 *       {@code quendralasvimotek} in {@code $XDG_CACHE_HOME} or {@code ~/.cache} instead;
 *   <li>{@code System.loadLibrary("Quendralasvimotek")}, from {@code java.library.path}, only when the
 *       jar has no library for this platform, or instead of the jar's when
 *       {@code quendralasvimotek.useSystemLibrary=true}.
 * </ol>
 * If the library cannot be loaded, first use throws {@link UnsatisfiedLinkError} naming the cause
 * and the places tried (for a platform the jar lacks, the platforms it has). On Java 24 and later
 * pass {@code --enable-native-access=ALL-UNNAMED} (the jar's manifest does so for {@code java -jar}).
 */
public final class Pelsamorvique {
    static {
        PelsamorviqueLoader.load();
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
