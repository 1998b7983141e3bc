import java.awt.image.BufferedImage;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.channels.Channels;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

/**
 * Shows what {@link Pelsamorvique#filterImage} does to a picture ({@link FilterDemoPictures}), or
 * filters raw bytes in pieces ({@link FilterDemoPieces}).
 *
 * <p>Failures end in one line on standard error naming the file and the cause, and exit status 1;
 * outputs appear whole or not at all ({@link FilterDemoFiles}).
 */
public final class FilterDemo {
    static final String USAGE = String.join("\n",
            "usage: FilterDemo [--out DIR] [IMAGE]  filter IMAGE (any format javax.imageio reads; without it a",
            "                                       generated picture) into DIR/original.png and DIR/filtered.png",
            "                                       (DIR defaults to the current folder)",
            "       FilterDemo --raw IN OUT         filter the raw bytes of file IN into file OUT, in pieces of",
            "                                       bounded size (- is standard input or output)",
            "       FilterDemo --help",
            "       --force, with either, also replaces an output file the user may not write to");

    private FilterDemo() {}

    public static void main(String[] args) {
        // Pictures only, never a window: without this, Windows VMs start their desktop toolkit.
        if (System.getProperty("java.awt.headless") == null) System.setProperty("java.awt.headless", "true");
        // Raw bytes go to standard output itself: a PrintStream swallows a failed write (a closed
        // pipe), and the filtering would go on into nowhere. Both standard streams as descriptors,
        // so that raw mode can tell the files behind them.
        int status = run(args, new FileInputStream(FileDescriptor.in), System.out, new FileOutputStream(FileDescriptor.out), System.err);
        if (status != 0) System.exit(status);
    }

    /**
     * Returns the exit status: 0 done, 1 failed, 2 bad command line. Raw output to standard output
     * goes to {@code rawOut}, the rest to {@code out}.
     */
    static int run(String[] args, InputStream stdin, PrintStream out, OutputStream rawOut, PrintStream err) {
        try {
            List<String> rest = new ArrayList<>(Arrays.asList(args));
            boolean force = rest.remove("--force");
            args = rest.toArray(new String[0]);
            if (args.length > 0 && args[0].equals("--raw")) {
                if (args.length != 3) return usage(err, "--raw takes IN and OUT");
                return raw(args[1], args[2], force, stdin, rawOut, err);
            }
            Path dir = Paths.get(".");
            Path image = null;
            for (int i = 0; i < args.length; i++) {
                if (args[i].equals("--help") || args[i].equals("-h")) {
                    out.println(USAGE);
                    return 0;
                } else if (args[i].equals("--out")) {
                    if (++i == args.length) return usage(err, "--out takes a folder");
                    dir = Paths.get(args[i]);
                } else if (args[i].startsWith("-")) {
                    return usage(err, "unknown option " + args[i]);
                } else if (image != null) {
                    return usage(err, "one IMAGE at a time");
                } else {
                    image = Paths.get(args[i]);
                }
            }
            return picture(image, dir, force, out);
        } catch (FilterDemoSameFile e) {
            err.println("FilterDemo: " + e.getMessage());
            return 2;
        } catch (FilterDemoFailure e) {
            return fail(err, e.getMessage());
        } catch (NoClassDefFoundError e) {
            if (!"Pelsamorvique".equals(e.getMessage())) {
                // Its initialisation failed before, and the VM says no more than that.
                return fail(err, "cannot load the native library: " + e);
            }
            String jar = libraryJar();
            return fail(err, jar == null
                    ? "no class Pelsamorvique on the class path: put the library jar on it"
                    : jar + ": missing (it holds the class Pelsamorvique)");
        } catch (UnsatisfiedLinkError e) {
            return fail(err, "cannot load the native library: " + e.getMessage());
        } catch (ExceptionInInitializerError e) {
            return fail(err, "cannot load the native library: " + e.getCause());
        } catch (OutOfMemoryError e) {
            return fail(err, "out of memory (" + e.getMessage() + "); try a larger -Xmx");
        } catch (RuntimeException e) {
            return fail(err, "failed: " + e);
        }
    }

    private static int fail(PrintStream err, String message) {
        err.println("FilterDemo: " + message.replaceAll("\\s*[\\r\\n]+\\s*", " "));
        return 1;
    }

    private static int usage(PrintStream err, String problem) {
        err.println("FilterDemo: " + problem);
        err.println(USAGE);
        return 2;
    }

    /** The library jar the demo jar's manifest names, or null when the demo is not run from its jar. */
    private static String libraryJar() {
        try {
            CodeSource source = FilterDemo.class.getProtectionDomain().getCodeSource();
            if (source == null) return null;
            Path own = Paths.get(source.getLocation().toURI());
            if (!Files.isRegularFile(own)) return null;
            try (JarFile jar = new JarFile(own.toFile())) {
                Manifest manifest = jar.getManifest();
                String classPath = manifest == null ? null : manifest.getMainAttributes().getValue("Class-Path");
                if (classPath == null || classPath.trim().isEmpty()) return null;
                return own.resolveSibling(classPath.trim().split("\\s+")[0]).toString();
            }
        } catch (Exception notKnown) {
            return null;
        }
    }

    private static int raw(String inName, String outName, boolean force, InputStream stdin, OutputStream stdout, PrintStream log)
            throws FilterDemoFailure, FilterDemoSameFile {
        int piece = FilterDemoPieces.pieceSize();
        FilterDemoSameFile.refuseRaw(inName, stdin, outName, stdout);
        String inLabel = inName.equals("-") ? "standard input" : inName;
        InputStream in = inName.equals("-") ? FilterDemoSameFile.standardInput(stdin) : open(inName);
        long[] count = new long[1];
        try {
            if (outName.equals("-")) {
                try {
                    count[0] = FilterDemoPieces.filterStream(in, stdout, piece, inLabel);
                    stdout.flush();
                } catch (IOException e) {
                    throw new FilterDemoFailure("standard output", e);
                }
            } else {
                FilterDemoFiles.writeWhole(Paths.get(outName), force, out -> count[0] = FilterDemoPieces.filterStream(in, out, piece, inLabel));
            }
        } finally {
            if (!inName.equals("-")) {
                try {
                    in.close();
                } catch (IOException ignored) {
                    // Read to the end already, or failed for a reason reported instead.
                }
            }
        }
        log.println("filtered " + count[0] + " bytes from " + inLabel + " into "
                + (outName.equals("-") ? "standard output" : outName));
        return 0;
    }

    /** A regular file up to its size now: output appended to it on the way (through a pipe) is not read back. */
    private static InputStream open(String name) throws FilterDemoFailure {
        Path path = Paths.get(name);
        if (Files.isDirectory(path)) throw new FilterDemoFailure(path, "is a folder");
        try {
            FileChannel channel = FileChannel.open(path, StandardOpenOption.READ);
            InputStream in = Channels.newInputStream(channel);
            try {
                return Files.isRegularFile(path) ? FilterDemoPieces.upTo(in, channel.size()) : in;
            } catch (IOException | RuntimeException e) {
                in.close();
                throw e;
            }
        } catch (IOException e) {
            throw new FilterDemoFailure(name, e);
        }
    }

    private static int picture(Path image, Path dir, boolean force, PrintStream log) throws FilterDemoFailure, FilterDemoSameFile {
        Path originalPng = dir.resolve("original.png");
        Path filteredPng = dir.resolve("filtered.png");
        if (Files.exists(dir) && !Files.isDirectory(dir)) throw new FilterDemoFailure(dir, "not a folder");
        if (image != null) {
            FilterDemoSameFile.refuse(image, originalPng);
            FilterDemoSameFile.refuse(image, filteredPng);
        }
        BufferedImage original = image == null ? FilterDemoPictures.generated() : FilterDemoPictures.read(image);
        BufferedImage filtered = FilterDemoPictures.filtered(original);
        try {
            Files.createDirectories(dir);
        } catch (IOException e) {
            throw new FilterDemoFailure(dir, e);
        }
        // Both written before either is moved into place.
        try (FilterDemoFiles.Staged first = FilterDemoFiles.stage(originalPng, force, FilterDemoPictures.png(original));
                FilterDemoFiles.Staged second = FilterDemoFiles.stage(filteredPng, force, FilterDemoPictures.png(filtered))) {
            first.commit();
            second.commit();
        }
        log.printf("%s, %dx%d pixels: filtered its %d bytes (blue, green, red per pixel, row by row) as one run%n",
                image == null ? "generated picture" : image, original.getWidth(), original.getHeight(),
                FilterDemoPictures.samples(original).length);
        log.println("wrote " + originalPng + " and " + filteredPng);
        if (image == null) {
            byte[] run = {10, 20, 30, 40, 50};
            log.println("the filter on a short run: " + Arrays.toString(run) + " -> "
                    + Arrays.toString(Pelsamorvique.filterImage(run)));
            log.println("try FilterDemo IMAGE, or FilterDemo --help");
        }
        return 0;
    }
}
