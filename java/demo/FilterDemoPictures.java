import java.awt.Color;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Iterator;
import javax.imageio.ImageIO;
import javax.imageio.ImageReader;
import javax.imageio.stream.ImageInputStream;

/**
 * Pictures through the filter. A picture is converted to {@link BufferedImage#TYPE_3BYTE_BGR}
 * (transparent parts on white) and its raster's bytes, blue, green, red for each pixel, row by row
 * from the top left, go through the filter as one flat run; the result is the raster of the
 * filtered picture.
 */
final class FilterDemoPictures {
    private FilterDemoPictures() {}

    static BufferedImage filtered(BufferedImage original) {
        BufferedImage filtered = new BufferedImage(original.getWidth(), original.getHeight(), BufferedImage.TYPE_3BYTE_BGR);
        byte[] result = Pelsamorvique.filterImage(samples(original));
        System.arraycopy(result, 0, samples(filtered), 0, result.length);
        return filtered;
    }

    /** Without ImageIO's cache file, which a full disk would leave behind, with a stack trace. */
    static FilterDemoFiles.Body png(BufferedImage picture) {
        return out -> {
            ImageIO.setUseCache(false);
            ImageIO.write(picture, "png", out);
        };
    }

    /** Reads the picture as blue-green-red bytes, after checking that they fit into one array. */
    static BufferedImage read(Path image) throws FilterDemoFailure {
        ImageIO.setUseCache(false);
        try (InputStream file = Files.newInputStream(image);
                ImageInputStream stream = ImageIO.createImageInputStream(file)) {
            if (stream == null) throw new FilterDemoFailure(image, "cannot read the picture");
            Iterator<ImageReader> readers = ImageIO.getImageReaders(stream);
            if (!readers.hasNext()) {
                throw new FilterDemoFailure(image, "not a picture javax.imageio reads (it reads "
                        + String.join(", ", ImageIO.getReaderFormatNames()) + ")");
            }
            ImageReader reader = readers.next();
            try {
                reader.setInput(stream, true, true);
                int width = reader.getWidth(0);
                int height = reader.getHeight(0);
                if (3L * width * height > FilterDemoPieces.MAX_ARRAY) {
                    throw new FilterDemoFailure(image, width + "x" + height + " pixels: too large for one array of samples ("
                            + 3L * width * height + " bytes of blue, green, red; at most " + FilterDemoPieces.MAX_ARRAY + ")");
                }
                try {
                    return toBgr(reader.read(0));
                } catch (OutOfMemoryError e) {
                    throw new FilterDemoFailure(image, width + "x" + height + " pixels: not enough memory; try a larger -Xmx");
                }
            } finally {
                reader.dispose();
            }
        } catch (IOException e) {
            throw new FilterDemoFailure(image, e instanceof FileSystemException
                    ? FilterDemoFailure.cause(e) : "cannot read the picture: " + FilterDemoFailure.cause(e));
        } catch (IllegalArgumentException | IllegalStateException e) {
            // What some readers throw for a damaged file.
            throw new FilterDemoFailure(image, "cannot read the picture: " + e.getMessage());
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
