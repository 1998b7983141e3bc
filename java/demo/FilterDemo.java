import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import javax.imageio.ImageIO;

/**
 * Shows what {@link Pelsamorvique#filterImage} does to a picture.
 *
 * <p>The picture is converted to {@link BufferedImage#TYPE_3BYTE_BGR} (transparent parts on white)
 * and its raster's bytes, blue, green, red for each pixel, row by row from the top left, go through
 * the filter as one flat run; the result is the raster of the filtered picture.
 */
public final class FilterDemo {
    static final String USAGE = String.join("\n",
            "usage: FilterDemo [--out DIR] [IMAGE]  filter IMAGE (any format javax.imageio reads; without it a",
            "                                       generated picture) into DIR/original.png and DIR/filtered.png",
            "                                       (DIR defaults to the current folder)",
            "       FilterDemo --raw IN OUT         filter the raw bytes of file IN into file OUT",
            "       FilterDemo --help");

    private FilterDemo() {}

    public static void main(String[] args) {
        int status = run(args, System.out, System.err);
        if (status != 0) System.exit(status);
    }

    /** Returns the exit status: 0 done, 1 failed, 2 bad command line. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        try {
            if (args.length > 0 && args[0].equals("--raw")) {
                if (args.length != 3) return usage(err, "--raw takes IN and OUT");
                return raw(Paths.get(args[1]), Paths.get(args[2]), out);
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
        } catch (IOException e) {
            err.println("FilterDemo: " + e);
            return 1;
        }
    }

    private static int usage(PrintStream err, String problem) {
        err.println("FilterDemo: " + problem);
        err.println(USAGE);
        return 2;
    }

    private static int raw(Path in, Path out, PrintStream log) throws IOException {
        byte[] data = Files.readAllBytes(in);
        Files.write(out, Pelsamorvique.filterImage(data));
        log.println("filtered " + data.length + " bytes from " + in + " into " + out);
        return 0;
    }

    private static int picture(Path image, Path dir, PrintStream log) throws IOException {
        BufferedImage original = toBgr(image == null ? generated() : read(image));
        BufferedImage filtered = new BufferedImage(original.getWidth(), original.getHeight(), BufferedImage.TYPE_3BYTE_BGR);
        byte[] samples = samples(original);
        byte[] result = Pelsamorvique.filterImage(samples);
        System.arraycopy(result, 0, samples(filtered), 0, result.length);

        Files.createDirectories(dir);
        Path originalPng = dir.resolve("original.png");
        Path filteredPng = dir.resolve("filtered.png");
        ImageIO.write(original, "png", originalPng.toFile());
        ImageIO.write(filtered, "png", filteredPng.toFile());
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

    private static BufferedImage read(Path image) throws IOException {
        BufferedImage read = ImageIO.read(image.toFile());
        if (read == null) {
            throw new IOException("no reader for " + image + " (javax.imageio reads "
                    + String.join(", ", ImageIO.getReaderFormatNames()) + ")");
        }
        return read;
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
