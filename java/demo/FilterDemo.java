import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.BufferedOutputStream;
import java.io.Closeable;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.LinkOption;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.UserPrincipal;
import java.security.CodeSource;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.HashSet;
import java.util.Iterator;
import java.util.List;
import java.util.Random;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Pattern;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.stream.ImageInputStream;

/**
 * Shows what {@link Pelsamorvique#filterImage} does to a picture, or filters raw bytes.
 *
 * <p>The picture is converted to {@link BufferedImage#TYPE_3BYTE_BGR} (transparent parts on white)
 * and its raster's bytes, blue, green, red for each pixel, row by row from the top left, go through
 * the filter as one flat run; the result is the raster of the filtered picture.
 *
 * <p>Failures end in one line on standard error naming the file and the cause, and exit status 1;
 * outputs appear whole or not at all.
 */
public final class FilterDemo {
    static final String USAGE = String.join("\n",
            "usage: FilterDemo [--out DIR] [IMAGE]  filter IMAGE (any format javax.imageio reads; without it a",
            "                                       generated picture) into DIR/original.png and DIR/filtered.png",
            "                                       (DIR defaults to the current folder)",
            "       FilterDemo --raw IN OUT         filter the raw bytes of file IN into file OUT, in pieces of",
            "                                       bounded size (- is standard input or output)",
            "       FilterDemo --help");

    /** Samples of a window before and after its own position. */
    static final int BEFORE = 10;
    static final int AFTER = 9;
    /** Samples filtered per call in --raw mode; tests set it small to cross many piece edges. */
    static final String PIECE_PROPERTY = "filterdemo.pieceSize";
    static final int DEFAULT_PIECE = 4 << 20;
    /** The largest array a VM is sure to create. */
    static final long MAX_ARRAY = Integer.MAX_VALUE - 8;

    private FilterDemo() {}

    public static void main(String[] args) {
        // Pictures only, never a window: without this, Windows VMs start their desktop toolkit.
        if (System.getProperty("java.awt.headless") == null) System.setProperty("java.awt.headless", "true");
        // Raw bytes go to standard output itself: a PrintStream swallows a failed write (a closed
        // pipe), and the filtering would go on into nowhere.
        int status = run(args, System.in, System.out, new FileOutputStream(FileDescriptor.out), System.err);
        if (status != 0) System.exit(status);
    }

    /** A failure to report as "FilterDemo: WHAT: CAUSE". */
    static final class Failure extends Exception {
        private static final long serialVersionUID = 1L;

        Failure(Object what, String cause) {
            super(what + ": " + cause);
        }
    }

    /** A command line that names one file as input and output: one line, status 2. */
    static final class SameFile extends Exception {
        private static final long serialVersionUID = 1L;

        SameFile(Path input, Path output) {
            super(input + ": is also the output " + output);
        }
    }

    /**
     * Returns the exit status: 0 done, 1 failed, 2 bad command line. Raw output to standard output
     * goes to {@code rawOut}, the rest to {@code out}.
     */
    static int run(String[] args, InputStream stdin, PrintStream out, OutputStream rawOut, PrintStream err) {
        try {
            if (args.length > 0 && args[0].equals("--raw")) {
                if (args.length != 3) return usage(err, "--raw takes IN and OUT");
                return raw(args[1], args[2], stdin, rawOut, err);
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
            return picture(image, dir, out);
        } catch (SameFile e) {
            err.println("FilterDemo: " + e.getMessage());
            return 2;
        } catch (Failure e) {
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

    /** The IOException's cause, without the path it repeats. */
    static String cause(IOException e) {
        if (e instanceof NoSuchFileException) return "no such file";
        if (e instanceof AccessDeniedException) return "permission denied";
        if (e instanceof FileAlreadyExistsException) return "exists already";
        if (e instanceof NotDirectoryException) return "not a folder";
        if (e instanceof FileSystemException) {
            // Its message is the path alone when there is no reason.
            String reason = ((FileSystemException) e).getReason();
            return reason != null ? reason : e.getClass().getSimpleName();
        }
        return e.getMessage() != null ? e.getMessage() : e.toString();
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

    /** An output's content; a Failure of its own (reading the input) passes through as it is. */
    interface Body {
        void to(OutputStream out) throws IOException, Failure;
    }

    /**
     * Writes a new file in the target's folder and moves it into place, so that the target holds
     * either what it held before or all of the output, whatever fails on the way (a full disk
     * included).
     */
    static void writeWhole(Path target, Body body) throws Failure {
        try (Staged staged = stage(target, body)) {
            staged.commit();
        }
    }

    /** Temporary files not yet moved into place, removed if the VM is stopped (Ctrl-C, SIGTERM). */
    private static final Set<Path> LIVE_TEMPORARIES = Collections.synchronizedSet(new HashSet<Path>());
    private static boolean hookAdded;
    /** A leftover of an earlier run that was killed outright (kill -9, a power cut) goes after this. */
    static final long STALE_MILLIS = TimeUnit.MINUTES.toMillis(1);

    private static synchronized void track(Path temporary) {
        if (!hookAdded) {
            Runtime.getRuntime().addShutdownHook(new Thread(new Runnable() {
                @Override
                public void run() {
                    synchronized (LIVE_TEMPORARIES) {
                        for (Path path : LIVE_TEMPORARIES) {
                            try {
                                Files.deleteIfExists(path);
                            } catch (IOException ignored) {
                                // The VM is going; nothing more can be done.
                            }
                        }
                    }
                }
            }, "FilterDemo cleanup"));
            hookAdded = true;
        }
        LIVE_TEMPORARIES.add(temporary);
    }

    /** An output written in full beside its target, moved into place by {@link #commit}. */
    static final class Staged implements Closeable {
        private final Path target;
        private Path temporary; // null once in place, or when the target was written through

        Staged(Path target, Path temporary) {
            this.target = target;
            this.temporary = temporary;
        }

        void commit() throws Failure {
            if (temporary == null) return;
            try {
                keepAttributes(target, temporary);
                try {
                    Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE);
                } catch (AtomicMoveNotSupportedException e) {
                    Files.move(temporary, target, StandardCopyOption.REPLACE_EXISTING);
                }
                LIVE_TEMPORARIES.remove(temporary);
                temporary = null;
            } catch (IOException e) {
                throw new Failure(target, cause(e));
            }
        }

        @Override
        public void close() {
            if (temporary == null) return;
            try {
                Files.deleteIfExists(temporary);
            } catch (IOException ignored) {
                // The failure that brought us here is the one to report.
            }
            LIVE_TEMPORARIES.remove(temporary);
            temporary = null;
        }
    }

    /**
     * Writes the output beside the target, not yet in place. A device, a pipe or a link
     * (/dev/stdout, a FIFO) is written through instead, never replaced.
     */
    static Staged stage(Path target, Body body) throws Failure {
        if (target.getFileName() == null || Files.isDirectory(target)) throw new Failure(target, "is a folder");
        Path folder = target.toAbsolutePath().getParent();
        if (!Files.isDirectory(folder)) throw new Failure(folder, "no such folder");
        Staged staged = null;
        try {
            if (Files.exists(target, LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                try (OutputStream out = new BufferedOutputStream(Files.newOutputStream(target), 1 << 16)) {
                    body.to(out);
                }
                return new Staged(target, null);
            }
            Random random = new Random();
            OutputStream stream = null;
            while (stream == null) {
                Path temporary = target.resolveSibling("." + target.getFileName() + "." + Math.abs(random.nextInt() % 1000000) + ".tmp");
                try {
                    stream = Files.newOutputStream(temporary, StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE);
                } catch (FileAlreadyExistsException taken) {
                    continue;
                }
                track(temporary);
                staged = new Staged(target, temporary);
            }
            removeStale(target, staged.temporary);
            try (OutputStream out = new BufferedOutputStream(stream, 1 << 16)) {
                body.to(out);
            }
            Staged written = staged;
            staged = null;
            return written;
        } catch (IOException e) {
            throw new Failure(target, cause(e));
        } finally {
            if (staged != null) staged.close();
        }
    }

    /**
     * Removes the temporary files of earlier runs for this target that were killed outright: ours
     * by name and owner, and untouched for a minute, so that a run still writing keeps its own.
     */
    private static void removeStale(Path target, Path own) {
        Pattern ours = Pattern.compile("\\." + Pattern.quote(target.getFileName().toString()) + "\\.[0-9]+\\.tmp");
        long before = System.currentTimeMillis() - STALE_MILLIS;
        List<Path> stale = new ArrayList<Path>();
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(own.getParent())) {
            UserPrincipal owner = Files.getOwner(own);
            for (Path entry : entries) {
                if (entry.getFileName().equals(own.getFileName()) || !ours.matcher(entry.getFileName().toString()).matches()) continue;
                if (Files.isRegularFile(entry, LinkOption.NOFOLLOW_LINKS)
                        && Files.getLastModifiedTime(entry, LinkOption.NOFOLLOW_LINKS).compareTo(FileTime.fromMillis(before)) < 0
                        && owner.equals(Files.getOwner(entry, LinkOption.NOFOLLOW_LINKS))) {
                    stale.add(entry);
                }
            }
            for (Path entry : stale) Files.deleteIfExists(entry);
        } catch (IOException | UnsupportedOperationException e) {
            // Only tidying: the output itself does not depend on it.
        }
    }

    /**
     * Gives the new file the replaced target's permission bits, and its owner and group where
     * allowed (as root; a group of the user's own otherwise).
     */
    static void keepAttributes(Path target, Path temporary) throws IOException {
        PosixFileAttributeView view = Files.getFileAttributeView(temporary, PosixFileAttributeView.class);
        if (view == null || !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) return;
        PosixFileAttributes old;
        try {
            old = Files.readAttributes(target, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException gone) {
            return;
        }
        view.setPermissions(old.permissions());
        PosixFileAttributes now = view.readAttributes();
        try {
            if (!now.group().equals(old.group())) view.setGroup(old.group());
        } catch (FileSystemException notAllowed) {
            // Not a group of ours: the new file keeps our own.
        }
        try {
            if (!now.owner().equals(old.owner())) view.setOwner(old.owner());
        } catch (FileSystemException notAllowed) {
            // Only root gives a file away.
        }
    }

    private static int raw(String inName, String outName, InputStream stdin, final OutputStream stdout, PrintStream log)
            throws Failure, SameFile {
        final int piece = pieceSize();
        if (!inName.equals("-") && !outName.equals("-")) refuseSameFile(Paths.get(inName), Paths.get(outName));
        final long[] count = new long[1];
        final String inLabel = inName.equals("-") ? "standard input" : inName;
        InputStream in = stdin;
        try {
            if (!inName.equals("-")) {
                Path path = Paths.get(inName);
                if (Files.isDirectory(path)) throw new Failure(path, "is a folder");
                in = Files.newInputStream(path);
            }
        } catch (IOException e) {
            throw new Failure(inName, cause(e));
        }
        try {
            final InputStream source = in;
            if (outName.equals("-")) {
                try {
                    count[0] = filterStream(source, stdout, piece, inLabel);
                    stdout.flush();
                } catch (IOException e) {
                    throw new Failure("standard output", cause(e));
                }
            } else {
                writeWhole(Paths.get(outName), new Body() {
                    @Override
                    public void to(OutputStream out) throws IOException, Failure {
                        count[0] = filterStream(source, out, piece, inLabel);
                    }
                });
            }
        } finally {
            if (in != stdin) {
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

    static int pieceSize() throws Failure {
        String value = System.getProperty(PIECE_PROPERTY);
        if (value == null) return DEFAULT_PIECE;
        long size;
        try {
            size = Long.parseLong(value.trim());
        } catch (NumberFormatException e) {
            size = 0;
        }
        if (size < 1 || size > MAX_ARRAY - BEFORE - AFTER) {
            throw new Failure(PIECE_PROPERTY, "'" + value + "' is not a size from 1 to " + (MAX_ARRAY - BEFORE - AFTER));
        }
        return (int) size;
    }

    /** Refuses an output that is the input itself (a link or another name for it included). */
    static void refuseSameFile(Path input, Path output) throws SameFile {
        try {
            if (Files.exists(output) && Files.isSameFile(input, output)) throw new SameFile(input, output);
        } catch (IOException e) {
            // The input or output cannot be read: the reading or writing reports it.
        }
    }

    /**
     * Filters the stream in pieces of up to {@code piece} outputs, each filtered together with the
     * ten samples before it and the nine after, and keeps the piece's own outputs: every window then
     * lies inside what was filtered, and is clipped only where the input really starts or ends, so
     * the bytes are those of one call over all of it.
     */
    static long filterStream(InputStream in, OutputStream out, int piece, String inLabel) throws IOException, Failure {
        byte[] buffer = new byte[BEFORE + piece + AFTER];
        int before = 0; // samples of the previous piece, already written
        int ahead = 0; // samples from the piece's own start on
        long total = 0;
        boolean end = false;
        while (true) {
            try {
                while (!end && ahead < piece + AFTER) {
                    int read = in.read(buffer, before + ahead, piece + AFTER - ahead);
                    if (read < 0) {
                        end = true;
                    } else {
                        ahead += read;
                    }
                }
            } catch (IOException e) {
                throw new Failure(inLabel, cause(e));
            }
            int keep = end ? ahead : piece;
            if (keep == 0) return total;
            int length = before + ahead;
            byte[] filtered = Pelsamorvique.filterImage(length == buffer.length ? buffer : Arrays.copyOf(buffer, length));
            out.write(filtered, before, keep);
            if (out instanceof PrintStream && ((PrintStream) out).checkError()) {
                // One that keeps its failures to itself: stop at the first all the same.
                throw new IOException("write failed");
            }
            total += keep;
            if (end) return total;
            int kept = Math.min(BEFORE, before + keep);
            System.arraycopy(buffer, before + keep - kept, buffer, 0, kept + ahead - keep);
            before = kept;
            ahead -= keep;
        }
    }

    private static int picture(Path image, Path dir, PrintStream log) throws Failure, SameFile {
        Path originalPng = dir.resolve("original.png");
        Path filteredPng = dir.resolve("filtered.png");
        if (Files.exists(dir) && !Files.isDirectory(dir)) throw new Failure(dir, "not a folder");
        if (image != null) {
            refuseSameFile(image, originalPng);
            refuseSameFile(image, filteredPng);
        }
        BufferedImage original = image == null ? generated() : read(image);
        BufferedImage filtered = new BufferedImage(original.getWidth(), original.getHeight(), BufferedImage.TYPE_3BYTE_BGR);
        byte[] samples = samples(original);
        byte[] result = Pelsamorvique.filterImage(samples);
        System.arraycopy(result, 0, samples(filtered), 0, result.length);

        try {
            Files.createDirectories(dir);
        } catch (IOException e) {
            throw new Failure(dir, cause(e));
        }
        // Both written before either is moved into place.
        try (Staged first = png(original, originalPng); Staged second = png(filtered, filteredPng)) {
            first.commit();
            second.commit();
        }
        log.printf("%s, %dx%d pixels: filtered its %d bytes (blue, green, red per pixel, row by row) as one run%n",
                image == null ? "generated picture" : image, original.getWidth(), original.getHeight(), samples.length);
        log.println("wrote " + originalPng + " and " + filteredPng);
        if (image == null) {
            byte[] run = {10, 20, 30, 40, 50};
            log.println("the filter on a short run: " + Arrays.toString(run) + " -> "
                    + Arrays.toString(Pelsamorvique.filterImage(run)));
            log.println("try FilterDemo IMAGE, or FilterDemo --help");
        }
        return 0;
    }

    private static Staged png(final BufferedImage picture, Path target) throws Failure {
        return stage(target, new Body() {
            @Override
            public void to(OutputStream out) throws IOException {
                ImageIO.write(picture, "png", out);
            }
        });
    }

    /** Reads the picture as blue-green-red bytes, after checking that they fit into one array. */
    static BufferedImage read(Path image) throws Failure {
        ImageIO.setUseCache(false);
        try (InputStream file = Files.newInputStream(image);
                ImageInputStream stream = ImageIO.createImageInputStream(file)) {
            if (stream == null) throw new Failure(image, "cannot read the picture");
            Iterator<ImageReader> readers = ImageIO.getImageReaders(stream);
            if (!readers.hasNext()) {
                throw new Failure(image, "not a picture javax.imageio reads (it reads "
                        + String.join(", ", ImageIO.getReaderFormatNames()) + ")");
            }
            ImageReader reader = readers.next();
            try {
                reader.setInput(stream, true, true);
                int width = reader.getWidth(0);
                int height = reader.getHeight(0);
                if (3L * width * height > MAX_ARRAY) {
                    throw new Failure(image, width + "x" + height + " pixels: too large for one array of samples ("
                            + 3L * width * height + " bytes of blue, green, red; at most " + MAX_ARRAY + ")");
                }
                try {
                    return toBgr(reader.read(0));
                } catch (OutOfMemoryError e) {
                    throw new Failure(image, width + "x" + height + " pixels: not enough memory; try a larger -Xmx");
                }
            } finally {
                reader.dispose();
            }
        } catch (IOException e) {
            throw new Failure(image, e instanceof FileSystemException ? cause(e) : "cannot read the picture: " + cause(e));
        } catch (IllegalArgumentException | IllegalStateException e) {
            // What some readers throw for a damaged file.
            throw new Failure(image, "cannot read the picture: " + e.getMessage());
        }
    }

    static byte[] samples(BufferedImage bgr) {
        return ((DataBufferByte) bgr.getRaster().getDataBuffer()).getData();
    }

    static BufferedImage toBgr(BufferedImage source) {
        BufferedImage bgr = new BufferedImage(source.getWidth(), source.getHeight(), BufferedImage.TYPE_3BYTE_BGR);
        Graphics2D g = bgr.createGraphics();
        try {
            g.drawImage(source, 0, 0, Color.WHITE, null);
        } finally {
            g.dispose();
        }
        return bgr;
    }

    /**
     * A colour gradient with discs of flat colour, dark and bright, and bars from one to sixteen
     * pixels wide: enough to see the smoothing across about seven pixels and the wrap-around of
     * doubled bright values.
     */
    static BufferedImage generated() {
        int width = 320;
        int height = 200;
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_3BYTE_BGR);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int r = x * 255 / (width - 1);
                int g = y * 255 / (height - 1);
                int rgb = (r << 16) | (g << 8) | (255 - (r + g) / 2);
                if (inDisc(x, y, 70, 70, 45)) rgb = 0x203050;
                if (inDisc(x, y, 180, 70, 45)) rgb = 0xF0E0C0;
                if (y >= 140 && y < 185 && x >= 20 && x < 300) {
                    int bar = 1 << Math.min(4, (x - 20) / 56); // 1, 2, 4, 8, 16 pixels wide
                    rgb = ((x - 20) / bar) % 2 == 0 ? 0x000000 : 0xFFFFFF;
                }
                image.setRGB(x, y, rgb);
            }
        }
        return image;
    }

    private static boolean inDisc(int x, int y, int cx, int cy, int radius) {
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    }
}
