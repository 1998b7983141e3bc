import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The demo's command line, run in this VM against the real library. */
class DemoTest {
    @TempDir
    Path tmp;

    final ByteArrayOutputStream out = new ByteArrayOutputStream();
    final ByteArrayOutputStream err = new ByteArrayOutputStream();

    int run(String... args) {
        return FilterDemo.run(args, new PrintStream(out, true, StandardCharsets.UTF_8), new PrintStream(err, true, StandardCharsets.UTF_8));
    }

    String out() {
        return out.toString(StandardCharsets.UTF_8);
    }

    String err() {
        return err.toString(StandardCharsets.UTF_8);
    }

    /** The demo's promise: filtered.png holds the filtered bytes of original.png. */
    static BufferedImage assertFilteredIsTheOriginalFiltered(Path dir) throws IOException {
        BufferedImage original = ImageIO.read(dir.resolve("original.png").toFile());
        BufferedImage filtered = ImageIO.read(dir.resolve("filtered.png").toFile());
        assertEquals(original.getWidth(), filtered.getWidth());
        assertEquals(original.getHeight(), filtered.getHeight());
        assertArrayEquals(PelsamorviqueTest.reference(FilterDemo.samples(FilterDemo.toBgr(original))),
                FilterDemo.samples(FilterDemo.toBgr(filtered)));
        return original;
    }

    @Test
    void withoutAnImageItFiltersTheGeneratedPicture() throws IOException {
        assertEquals(0, run("--out", tmp.resolve("new/folder").toString()), err());
        BufferedImage original = assertFilteredIsTheOriginalFiltered(tmp.resolve("new/folder"));
        assertArrayEquals(FilterDemo.samples(FilterDemo.generated()), FilterDemo.samples(FilterDemo.toBgr(original)));
        assertTrue(out().contains("[10, 20, 30, 40, 50] -> [60, 60, 60, 60, 60]"), out());
        assertTrue(out().contains("FilterDemo --help"), out());
    }

    @ParameterizedTest
    @CsvSource({"gif, TYPE_BYTE_INDEXED", "bmp, TYPE_INT_RGB", "png, TYPE_4BYTE_ABGR", "jpeg, TYPE_BYTE_GRAY"})
    void anImageIoFormatBecomesItsBgrBytesFiltered(String format, String typeName) throws Exception {
        int imageType = BufferedImage.class.getField(typeName).getInt(null);
        BufferedImage picture = new BufferedImage(37, 23, imageType);
        Random rng = new Random(3);
        for (int y = 0; y < picture.getHeight(); y++) {
            for (int x = 0; x < picture.getWidth(); x++) picture.setRGB(x, y, rng.nextInt());
        }
        Path image = tmp.resolve("picture." + format);
        assertTrue(ImageIO.write(picture, format, image.toFile()), "no writer for " + format);

        assertEquals(0, run(image.toString(), "--out", tmp.toString()), err());
        BufferedImage original = assertFilteredIsTheOriginalFiltered(tmp);
        assertArrayEquals(FilterDemo.samples(FilterDemo.toBgr(ImageIO.read(image.toFile()))),
                FilterDemo.samples(FilterDemo.toBgr(original)));
        if (imageType == BufferedImage.TYPE_4BYTE_ABGR) { // transparent pixels come out on white
            picture.setRGB(0, 0, 0x00123456);
            ImageIO.write(picture, format, image.toFile());
            assertEquals(0, run(image.toString(), "--out", tmp.toString()), err());
            assertEquals(0xFFFFFF, ImageIO.read(tmp.resolve("original.png").toFile()).getRGB(0, 0) & 0xFFFFFF);
        }
    }

    @Test
    void rawModeFiltersTheFilesBytes() throws IOException {
        byte[] data = new byte[5000];
        new Random(4).nextBytes(data);
        Path in = Files.write(tmp.resolve("in.bin"), data);
        assertEquals(0, run("--raw", in.toString(), tmp.resolve("out.bin").toString()), err());
        assertArrayEquals(PelsamorviqueTest.reference(data), Files.readAllBytes(tmp.resolve("out.bin")));
    }

    @Test
    void helpGoesToStandardOutput() {
        assertEquals(0, run("--help"));
        assertEquals(FilterDemo.USAGE + System.lineSeparator(), out());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "--raw only.bin        | --raw takes IN and OUT",
        "--raw a b c           | --raw takes IN and OUT",
        "--out                 | --out takes a folder",
        "--bogus               | unknown option --bogus",
        "one.png two.png       | one IMAGE at a time"})
    void aBadCommandLineExitsWith2AndTheUsage(String args, String problem) {
        assertEquals(2, run(args.split(" ")));
        assertEquals("FilterDemo: " + problem + System.lineSeparator() + FilterDemo.USAGE + System.lineSeparator(), err());
    }

    @Test
    void aFileNoReaderKnowsExitsWith1() throws IOException {
        Path text = Files.writeString(tmp.resolve("notes.txt"), "not a picture");
        assertEquals(1, run(text.toString(), "--out", tmp.toString()));
        assertTrue(err().startsWith("FilterDemo: java.io.IOException: no reader for " + text), err());
        assertEquals(1, run(tmp.resolve("missing.png").toString()));
    }
}
