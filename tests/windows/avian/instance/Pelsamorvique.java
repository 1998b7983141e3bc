/**
 * The class as a legacy program may declare it: an instance method, the library loaded by
 * System.load from the file that the system property quendralasvimotek.library names.
 */
public class Pelsamorvique {
    static {
        System.load(System.getProperty("quendralasvimotek.library"));
    }

    public native byte[] filterImage(byte[] samples);
}
