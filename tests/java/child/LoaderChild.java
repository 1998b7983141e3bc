import java.io.Reader;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Properties;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Child-JVM driver for the jar tests. Prints its os.arch, then filters 10, 20, 30, 40, 50 and prints
 * the result: {@code LoaderChild 0} through the class path, {@code LoaderChild N JAR} through N
 * class loaders of their own over JAR, all loading the class at the same moment, one line each.
 * {@code LoaderChild 0 --list-temp} then lists, while the VM lives, what java.io.tmpdir holds, one
 * {@code temp: FOLDER/FILE} line for each file in a folder there; {@code LoaderChild 0 --modes DIR}
 * lists DIR and all below it, one {@code mode: PATH rwx------} line each. {@code LoaderChild --properties
 * FILE ...} first sets the system properties of FILE, read as UTF-8: the Windows launcher reads its
 * command line in the ANSI code page, which holds few letters beyond ASCII.
 */
public final class LoaderChild {
    private static final byte[] RUN = {10, 20, 30, 40, 50};

    private LoaderChild() {}

    /**
     * The loader's scan goes on beside the program on a daemon thread, which a VM that ends at once
     * cuts short on a busy machine: the suites judge what a whole scan leaves.
     */
    private static void awaitStaleCopyScan() throws InterruptedException {
        // The loader's thread is in this thread's group, which a security manager lets anyone list.
        Thread[] threads = new Thread[Thread.activeCount() + 8];
        int count = Thread.currentThread().getThreadGroup().enumerate(threads);
        for (int i = 0; i < count; i++) {
            if (threads[i].getName().equals("quendralasvimotek stale copies")) threads[i].join();
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length > 1 && args[0].equals("--properties")) {
            Properties properties = new Properties();
            try (Reader in = Files.newBufferedReader(Path.of(args[1]), StandardCharsets.UTF_8)) {
                properties.load(in);
            }
            System.getProperties().putAll(properties);
            args = Arrays.copyOfRange(args, 2, args.length);
        }
        System.out.println("os.arch=" + System.getProperty("os.arch"));
        int loaders = Integer.parseInt(args[0]);
        if (loaders == 0) {
            System.out.println(Arrays.toString(Pelsamorvique.filterImage(RUN)));
            awaitStaleCopyScan();
            if (args.length > 1 && args[1].equals("--list-temp")) listTemp();
            if (args.length > 2 && args[1].equals("--modes")) listModes(Path.of(args[2]));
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

    private static void listModes(Path top) throws Exception {
        try (java.util.stream.Stream<Path> all = Files.walk(top)) {
            for (Path path : (Iterable<Path>) all.sorted()::iterator) {
                String name = top.equals(path) ? "." : top.relativize(path).toString();
                System.out.println("mode: " + name + " " + java.nio.file.attribute.PosixFilePermissions.toString(
                        Files.getPosixFilePermissions(path, java.nio.file.LinkOption.NOFOLLOW_LINKS)));
            }
        }
    }

    private static void listTemp() throws Exception {
        List<String> lines = new ArrayList<>();
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(Path.of(System.getProperty("java.io.tmpdir")))) {
            for (Path folder : folders) {
                if (!Files.isDirectory(folder)) continue;
                try (DirectoryStream<Path> files = Files.newDirectoryStream(folder)) {
                    for (Path file : files) lines.add("temp: " + folder.getFileName() + "/" + file.getFileName());
                }
            }
        }
        Collections.sort(lines);
        for (String line : lines) System.out.println(line);
    }
}
