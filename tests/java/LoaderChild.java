import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Child-JVM driver for the jar tests. Prints its os.arch, then filters 10, 20, 30, 40, 50 and prints
 * the result: {@code LoaderChild 0} through the class path, {@code LoaderChild N JAR} through N
 * class loaders of their own over JAR, all loading the class at the same moment, one line each.
 */
public final class LoaderChild {
    private static final byte[] RUN = {10, 20, 30, 40, 50};

    private LoaderChild() {}

    public static void main(String[] args) throws Exception {
        System.out.println("os.arch=" + System.getProperty("os.arch"));
        int loaders = Integer.parseInt(args[0]);
        if (loaders == 0) {
            System.out.println(Arrays.toString(Pelsamorvique.filterImage(RUN)));
            return;
        }
        URL jar = Path.of(args[1]).toUri().toURL();
        CyclicBarrier together = new CyclicBarrier(loaders);
        ExecutorService pool = Executors.newFixedThreadPool(loaders, task -> {
            Thread thread = new Thread(task);
            thread.setDaemon(true); // a failed load must end the VM, not leave it waiting
            return thread;
        });
        List<Future<String>> results = new ArrayList<>();
        for (int i = 0; i < loaders; i++) {
            results.add(pool.submit(() -> {
                // The platform loader as parent, so each loader defines the class itself.
                URLClassLoader loader = new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader());
                together.await();
                Class<?> type = Class.forName("Pelsamorvique", true, loader);
                if (type.getClassLoader() != loader) throw new AssertionError("class not from its own loader");
                Method filter = type.getMethod("filterImage", byte[].class);
                return Arrays.toString((byte[]) filter.invoke(null, (Object) RUN));
            }));
        }
        for (Future<String> result : results) System.out.println(result.get());
    }
}
