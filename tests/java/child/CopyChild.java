import java.io.BufferedReader;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Child-JVM driver for the stale-copy tests. {@code CopyChild make FOLDER} makes a copy of the jar's
 * library in FOLDER as the loader does and prints its folder, then waits for a line on standard
 * input before it loads that copy, as a VM stopped between the two would, and prints the filter's
 * result. {@code CopyChild scan} loads the library through the loader and waits for its stale-copy
 * scan to end, then prints the result.
 */
public final class CopyChild {
    private static final byte[] RUN = {10, 20, 30, 40, 50};

    private CopyChild() {}

    public static void main(String[] args) throws Exception {
        if (args[0].equals("make")) {
            String file = System.mapLibraryName(PelsamorviqueLoader.LIBRARY);
            byte[] library;
            try (InputStream in = PelsamorviqueLoader.class.getResourceAsStream("/native/"
                    + PelsamorviquePlatform.name(System.getProperty("os.name"), System.getProperty("os.arch")) + "/" + file)) {
                library = in.readAllBytes();
            }
            try (PelsamorviqueCopy copy = PelsamorviqueCopy.extract(library, Path.of(args[1]), file)) {
                System.out.println("copy: " + copy.directory());
                new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8)).readLine();
                copy.verify();
                System.load(copy.library().toString());
            }
        } else {
            Arrays.hashCode(Pelsamorvique.filterImage(new byte[1]));
            for (Thread thread : Thread.getAllStackTraces().keySet()) {
                if (thread.getName().equals("quendralasvimotek stale copies")) thread.join();
            }
        }
        System.out.println(Arrays.toString(Pelsamorvique.filterImage(RUN)));
    }
}
