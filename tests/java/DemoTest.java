import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipalLookupService;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;
import java.util.stream.Stream;
import java.util.zip.CRC32;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** The demo's command line, run in this VM against the real library. */
class DemoTest {
    @TempDir
    Path tmp;

    final ByteArrayOutputStream out = new ByteArrayOutputStream();
    final ByteArrayOutputStream err = new ByteArrayOutputStream();

    int run(String... args) {
        return runWithInput(InputStream.nullInputStream(), args);
    }

    int runWithInput(InputStream stdin, String... args) {
        PrintStream stdout = new PrintStream(out, true, StandardCharsets.UTF_8);
        return runWithInput(stdin, stdout, args);
    }

    int runWithInput(InputStream stdin, OutputStream rawOut, String... args) {
        return FilterDemo.run(args, stdin, new PrintStream(out, true, StandardCharsets.UTF_8), rawOut,
                new PrintStream(err, true, StandardCharsets.UTF_8));
    }

    /** Every file under the folder with its bytes (a hash of them), to show that nothing changed. */
    static Map<String, Integer> contents(Path dir) throws IOException {
        Map<String, Integer> files = new TreeMap<>();
        try (Stream<Path> all = Files.walk(dir)) {
            for (Path file : (Iterable<Path>) all::iterator) {
                files.put(dir.relativize(file).toString(),
                        Files.isRegularFile(file) ? java.util.Arrays.hashCode(Files.readAllBytes(file)) : -1);
            }
        }
        return files;
    }

    /** Standard output as a closed pipe gives it: the first writes go through, then every one fails. */
    static final class ClosingPipe extends OutputStream {
        int written;
        int failedWrites;

        @Override
        public void write(int b) throws IOException {
            write(new byte[] {(byte) b}, 0, 1);
        }

        @Override
        public void write(byte[] b, int off, int len) throws IOException {
            if (written + len > 40) {
                failedWrites++;
                throw new IOException("Broken pipe");
            }
            written += len;
        }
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
        assertArrayEquals(Fixtures.reference(FilterDemoPictures.samples(FilterDemoPictures.toBgr(original))),
                FilterDemoPictures.samples(FilterDemoPictures.toBgr(filtered)));
        return original;
    }

    @Test
    void withoutAnImageItFiltersTheGeneratedPicture() throws IOException {
        assertEquals(0, run("--out", tmp.resolve("new/folder").toString()), err());
        BufferedImage original = assertFilteredIsTheOriginalFiltered(tmp.resolve("new/folder"));
        assertArrayEquals(FilterDemoPictures.samples(FilterDemoPictures.generated()),
                FilterDemoPictures.samples(FilterDemoPictures.toBgr(original)));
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
        assertArrayEquals(FilterDemoPictures.samples(FilterDemoPictures.toBgr(ImageIO.read(image.toFile()))),
                FilterDemoPictures.samples(FilterDemoPictures.toBgr(original)));
        if (imageType == BufferedImage.TYPE_4BYTE_ABGR) { // transparent pixels come out on white
            picture.setRGB(0, 0, 0x00123456);
            ImageIO.write(picture, format, image.toFile());
            assertEquals(0, run(image.toString(), "--out", tmp.toString()), err());
            assertEquals(0xFFFFFF, ImageIO.read(tmp.resolve("original.png").toFile()).getRGB(0, 0) & 0xFFFFFF);
        }
    }

    /** Standard input as a pipe gives it: a few bytes per read. */
    static InputStream trickle(byte[] data) {
        return new FilterInputStream(new ByteArrayInputStream(data)) {
            @Override
            public int read(byte[] b, int off, int len) throws IOException {
                return super.read(b, off, Math.min(len, 13));
            }
        };
    }

    /**
     * Pieces of 1, 7 and 64 samples, lengths on and around the piece edges and the window's reach
     * past them: the bytes of one call over the whole input, from file to file and from standard
     * input to standard output.
     */
    @ParameterizedTest
    @CsvSource({"64, 0", "64, 1", "64, 19", "64, 20", "64, 63", "64, 64", "64, 65", "64, 73", "64, 74",
        "64, 75", "64, 128", "64, 137", "64, 138", "64, 1000", "7, 6", "7, 7", "7, 8", "7, 17", "7, 100", "1, 45"})
    void rawModeInPiecesGivesTheBytesOfOneCall(int piece, int length) throws IOException {
        byte[] data = new byte[length];
        new Random(length).nextBytes(data);
        byte[] expected = Pelsamorvique.filterImage(data);
        Path in = Files.write(tmp.resolve("in.bin"), data);
        System.setProperty(FilterDemoPieces.PIECE_PROPERTY, Integer.toString(piece));
        try {
            assertEquals(0, run("--raw", in.toString(), tmp.resolve("out.bin").toString()), err());
            assertArrayEquals(expected, Files.readAllBytes(tmp.resolve("out.bin")));
            assertEquals(List.of("in.bin", "out.bin"), Fixtures.entries(tmp), "nothing else left in the folder");

            out.reset();
            err.reset();
            assertEquals(0, runWithInput(trickle(data), "--raw", "-", "-"), err());
            assertArrayEquals(expected, out.toByteArray());
            assertEquals("filtered " + length + " bytes from standard input into standard output" + System.lineSeparator(), err());
        } finally {
            System.clearProperty(FilterDemoPieces.PIECE_PROPERTY);
        }
    }

    /** Whether this VM runs as root, which may give a file to another owner. */
    static boolean root(Path own) throws IOException {
        return ((Integer) Files.getAttribute(own, "unix:uid")) == 0;
    }

    @Test
    void rawModeReplacesAnExistingOutputOrWritesThroughALinkFromStandardInput() throws Exception {
        byte[] data = new byte[5000];
        new Random(4).nextBytes(data);
        Path target = Files.write(tmp.resolve("out.bin"), new byte[70000]);
        // The replaced file's mode stays, and as root its owner and group too (ids without a name);
        // Windows has no such modes.
        PosixFileAttributeView view = Files.getFileAttributeView(target, PosixFileAttributeView.class);
        PosixFileAttributes before = null;
        if (view != null) {
            Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("rw----r--"));
            if (root(target)) {
                UserPrincipalLookupService users = tmp.getFileSystem().getUserPrincipalLookupService();
                view.setOwner(users.lookupPrincipalByName("54321"));
                view.setGroup(users.lookupPrincipalByGroupName("54322"));
            }
            before = view.readAttributes();
        }
        // Leftovers of killed runs: this target's older than a minute go, a fresh one and another
        // target's stay (a run still writing keeps its own: aRunStillWritingKeepsItsTemporary).
        FileTime old = FileTime.fromMillis(System.currentTimeMillis() - FilterDemoFiles.STALE_MILLIS - 60_000);
        long ended = Fixtures.endedPid();
        Path stale = Files.setLastModifiedTime(Files.write(tmp.resolve(".out.bin." + ended + "-l123456.tmp"), new byte[10]), old);
        Path fresh = Files.write(tmp.resolve(".out.bin." + ended + "-l654321.tmp"), new byte[10]);
        Path others = Files.setLastModifiedTime(Files.write(tmp.resolve(".other.bin." + ended + "-l123456.tmp"), new byte[10]), old);

        assertEquals(0, runWithInput(new ByteArrayInputStream(data), "--raw", "-", target.toString()), err());
        assertArrayEquals(Fixtures.reference(data), Files.readAllBytes(target));
        assertEquals("", out(), "the status line goes to standard error in raw mode");
        assertTrue(err().contains("filtered 5000 bytes from standard input into " + target), err());
        if (view != null) {
            PosixFileAttributes after = view.readAttributes();
            assertEquals(PosixFilePermissions.toString(before.permissions()), PosixFilePermissions.toString(after.permissions()));
            assertEquals(before.owner(), after.owner());
            assertEquals(before.group(), after.group());
        }
        assertTrue(!Files.exists(stale) && Files.exists(fresh) && Files.exists(others), Fixtures.entries(tmp).toString());
        Files.delete(fresh);
        Files.delete(others);

        // Through a link (as /dev/stdout is one) into what it names: the link stays. Windows
        // gives symbolic links only to privileged users, and this Wine makes none.
        assumeFalse(Fixtures.WINDOWS, "no symbolic links on Windows here");
        Path link = Files.createSymbolicLink(tmp.resolve("link.bin"), target);
        assertEquals(0, runWithInput(new ByteArrayInputStream(new byte[] {10, 20, 30, 40, 50}), "--raw", "-", link.toString()), err());
        assertTrue(Files.isSymbolicLink(link));
        assertArrayEquals(new byte[] {60, 60, 60, 60, 60}, Files.readAllBytes(target));
    }

    /** A PNG header announcing a picture of that size, and nothing after it. */
    static byte[] pngHeader(int width, int height) {
        ByteBuffer chunk = ByteBuffer.allocate(17).put("IHDR".getBytes(StandardCharsets.US_ASCII))
                .putInt(width).putInt(height).put(new byte[] {8, 2, 0, 0, 0});
        CRC32 crc = new CRC32();
        crc.update(chunk.array());
        return ByteBuffer.allocate(8 + 4 + 17 + 4).put(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})
                .putInt(13).put(chunk.array()).putInt((int) crc.getValue()).array();
    }

    /**
     * Each failure: one line naming the file and the cause, status 1 (2 for an output that is the
     * input), nothing changed and nothing left behind. Raw output to standard output goes into a
     * pipe that closes after 40 bytes.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "1 | 16  | --raw TMP/missing.bin TMP/out.bin       | TMP/missing.bin: no such file",
        "1 | 16  | --raw TMP TMP/out.bin                   | TMP: is a folder",
        "1 | 16  | --raw TMP/in.bin TMP/no/such/out.bin    | TMP/no/such: no such folder",
        "1 | 16  | --raw TMP/in.bin /                      | /: is a folder",
        "1 | 16  | --raw TMP/in.bin TMP/pictures           | TMP/pictures: is a folder",
        "1 | 16  | TMP/missing.png --out TMP/pictures      | TMP/missing.png: no such file",
        "1 | 16  | TMP/notes.txt --out TMP/pictures        | TMP/notes.txt: not a picture javax.imageio reads (it reads ",
        "1 | 16  | TMP/huge.png --out TMP/pictures         | TMP/huge.png: 50000x20000 pixels: too large for one array",
        "1 | 16  | --out TMP/notes.txt                     | TMP/notes.txt: not a folder",
        "1 | 16  | --out TMP/half                          | TMP/half/filtered.png: is a folder",
        "1 | 16  | --raw - TMP/out.bin                     | standard input: the pipe broke",
        "1 | 16  | --raw TMP/in.bin -                      | standard output: Broken pipe",
        "1 | 12x | --raw TMP/in.bin TMP/out.bin            | filterdemo.pieceSize: '12x' is not a size from 1 to 2147483620",
        "1 | 0   | --raw TMP/in.bin TMP/out.bin            | filterdemo.pieceSize: '0' is not a size from 1 to 2147483620",
        "2 | 16  | --raw TMP/in.bin TMP/in.bin             | TMP/in.bin: is also the output TMP/in.bin",
        "2 | 16  | --raw TMP/in.bin TMP/hard.bin           | TMP/in.bin: is also the output TMP/hard.bin",
        "2 | 16  | TMP/pictures/original.png --out TMP/pictures | TMP/pictures/original.png: is also the output TMP/pictures/original.png",
        "2 | 16  | TMP/link.png --out TMP/pictures         | TMP/link.png: is also the output TMP/pictures/filtered.png"})
    void aFailureIsOneLineNamingTheFileAndTheCause(int status, String piece, String args, String message) throws IOException {
        assumeFalse(Fixtures.WINDOWS && args.contains("link.png"), "no symbolic links on Windows here");
        Path in = Files.write(tmp.resolve("in.bin"), new byte[100]);
        Files.createLink(tmp.resolve("hard.bin"), in);
        Files.writeString(tmp.resolve("notes.txt"), "not a picture");
        Files.write(tmp.resolve("huge.png"), pngHeader(50000, 20000));
        Path pictures = Files.createDirectory(tmp.resolve("pictures"));
        assertEquals(0, run("--out", pictures.toString()), err());
        if (!Fixtures.WINDOWS) Files.createSymbolicLink(tmp.resolve("link.png"), pictures.resolve("filtered.png"));
        // A full disk for the second picture: the first stays as it was too.
        Path half = Files.createDirectories(tmp.resolve("half/filtered.png")).getParent();
        Files.writeString(half.resolve("original.png"), "the one before");
        out.reset();
        err.reset();
        Map<String, Integer> before = contents(tmp);
        InputStream brokenPipe = new FilterInputStream(trickle(new byte[300])) {
            int reads;

            @Override
            public int read(byte[] b, int off, int len) throws IOException {
                if (++reads > 10) throw new IOException("the pipe broke");
                return super.read(b, off, len);
            }
        };
        ClosingPipe stdout = new ClosingPipe();
        System.setProperty(FilterDemoPieces.PIECE_PROPERTY, piece);
        try {
            assertEquals(status, runWithInput(brokenPipe, stdout, args.replace("TMP", tmp.toString()).replace('/', File.separatorChar).split(" ")), err());
        } finally {
            System.clearProperty(FilterDemoPieces.PIECE_PROPERTY);
        }
        String expected = "FilterDemo: " + message.replace("TMP", tmp.toString()).replace('/', File.separatorChar);
        assertTrue(err().startsWith(expected), expected + " in " + err());
        assertEquals(1, err().split("\n", -1).length - 1, "one line: " + err());
        assertEquals(before, contents(tmp), "nothing changed, nothing left behind");
        assertTrue(stdout.failedWrites <= 1, "went on writing after the pipe closed: " + stdout.failedWrites + " writes failed");
    }

    /**
     * The demo jar in a child VM, without the library jar beside it, and on a VM for which the jar
     * has no library: one line, status 1, no trace line (the filter never ran), no output file.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "lonely    | FilterDemo: DIR/JAR: missing (it holds the class Pelsamorvique)",
        "sparcv9   | FilterDemo: cannot load the native library: no Quendralasvimotek library for os.name=OS, os.arch=sparcv9"})
    void withoutTheLibraryTheDemoSaysSoInOneLine(String setup, String message) throws Exception {
        Path dir = Files.createDirectory(tmp.resolve("run"));
        Path in = Files.write(dir.resolve("in.bin"), new byte[100]);
        List<String> command = new ArrayList<>(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp));
        Path demoJar = Fixtures.BuildFiles.DEMO_JAR;
        if (setup.equals("lonely")) {
            demoJar = Files.copy(Fixtures.BuildFiles.DEMO_JAR, dir.resolve(Fixtures.BuildFiles.DEMO_JAR.getFileName()));
        } else {
            command.add("-Dos.arch=" + setup);
        }
        List<String> before = Fixtures.entries(dir);
        command.addAll(List.of("-jar", demoJar.toString(), "--raw", in.toString(), dir.resolve("out.bin").toString()));
        ChildJvm child = ChildJvm.java(command);
        assertEquals(1, child.exitCode, child.err());
        String expected = message.replace("DIR/JAR", dir.resolve(Fixtures.BuildFiles.JAR.getFileName()).toString())
                .replace("os.name=OS", "os.name=" + System.getProperty("os.name"));
        assertTrue(child.err().startsWith(expected), expected + " in " + child.err());
        assertEquals(1, child.err().split("\n", -1).length - 1, "one line: " + child.err());
        assertEquals(before, Fixtures.entries(dir), "nothing left behind");
    }

    /**
     * The demo jar in a child VM behind a shell that does to it what a user's pipeline does: its raw
     * output into {@code head -c 1000}, which closes the pipe; or a SIGTERM (Ctrl-C does the same) while
     * it writes its temporary file. Either ends it at once, and no temporary file stays. Its output
     * appended to its input ends when the input as it was has been read; standard input closed
     * is refused.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '#', value = {
        "head -c 100000000 /dev/zero | \"$@\" --raw - - | head -c 1000 >/dev/null; exit \"${PIPESTATUS[1]}\""
            + " # 1 # 4 # FilterDemo: standard output: Broken pipe",
        "\"$@\" --raw /dev/zero \"$DIR/out.bin\" & pid=$!; found=0;"
            + " for i in $(seq 4000); do if compgen -G \"$DIR/.out.bin.*.tmp\" >/dev/null; then found=1; break; fi; sleep 0.05; done;"
            + " kill -TERM $pid; wait $pid; status=$?; [ $found = 1 ] || exit 99; exit $status"
            + " # 143 # 1000000 # ",
        // Its output appended to its input on the way, in pieces of 4 KiB: the input is read as it
        // was when opened, not on into its own output.
        "head -c 1000000 /dev/urandom >\"$DIR/in.bin\"; a=(); for x in \"$@\"; do [ \"$x\" = -jar ] && a+=(-Dfilterdemo.pieceSize=4096); a+=(\"$x\"); done; set -- \"${a[@]}\";"
            + " \"$@\" --raw \"$DIR/in.bin\" - | head -c 3000000 >>\"$DIR/in.bin\";"
            + " status=${PIPESTATUS[1]}; size=$(stat -c %s \"$DIR/in.bin\"); rm \"$DIR/in.bin\"; [ $size = 2000000 ] || exit 98; exit $status"
            + " # 0 # 300 # filtered 1000000 bytes from DIR/in.bin into standard output",
        "head -c 1000000 /dev/urandom >\"$DIR/in.bin\"; a=(); for x in \"$@\"; do [ \"$x\" = -jar ] && a+=(-Dfilterdemo.pieceSize=4096); a+=(\"$x\"); done; set -- \"${a[@]}\";"
            + " \"$@\" --raw - - <\"$DIR/in.bin\" | head -c 3000000 >>\"$DIR/in.bin\";"
            + " status=${PIPESTATUS[1]}; size=$(stat -c %s \"$DIR/in.bin\"); rm \"$DIR/in.bin\"; [ $size = 2000000 ] || exit 98; exit $status"
            + " # 0 # 300 # filtered 1000000 bytes from standard input into standard output",
        // Standard input closed: the VM's own first file takes its descriptor.
        "\"$@\" --raw - \"$DIR/out.bin\" <&- # 1 # 0 # FilterDemo: standard input: is closed: the VM opened its own lib/modules in its place"})
    void aClosedPipeOrASigtermEndsTheRunAndLeavesNothing(String script, int status, int mostCalls, String message)
            throws Exception {
        assumeFalse(Fixtures.WINDOWS, "a POSIX shell and its signals");
        Path dir = Files.createDirectory(tmp.resolve("run"));
        List<String> before = Fixtures.entries(dir);
        ChildJvm child = ChildJvm.java(List.of("-XX:-UsePerfData", "-jar", Fixtures.BuildFiles.DEMO_JAR.toString()), process -> {
            List<String> command = new ArrayList<>(List.of("bash", "-c", script, "bash"));
            command.addAll(process.command());
            process.command(command);
            process.environment().put("DIR", dir.toString());
        });
        String err = child.err();
        int calls = (err.length() - err.replace(Fixtures.TRACE_LINE, "").length()) / Fixtures.TRACE_LINE.length();
        assertEquals(status, child.exitCode, err);
        assertEquals(message == null ? "" : message.replace("DIR", dir.toString()) + "\n", err.replace(Fixtures.TRACE_LINE, ""));
        assertTrue(calls <= mostCalls, "went on filtering after the pipe closed: " + calls + " pieces of 4 MiB");
        assertEquals(before, Fixtures.entries(dir), "nothing left behind");
    }

    /**
     * The demo jar in a child VM in a folder of its own, with its standard streams on files as a
     * shell's redirections give them: a bare file name as the output; standard output that is the
     * input under any name, refused with status 2 before anything is written; and standard output
     * that is another file, which is no such case.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "--raw in.bin out.bin   |                  | 0 | filtered 100 bytes from in.bin into out.bin",
        "--raw in.bin -         | >>in.bin         | 2 | FilterDemo: in.bin: is also standard output",
        "--raw in.bin -         | >>hard.bin       | 2 | FilterDemo: in.bin: is also standard output",
        "--raw - -              | <in.bin >>in.bin | 2 | FilterDemo: standard input: is also standard output",
        "--raw - /proc/self/fd/1 | <in.bin >>in.bin | 2 | FilterDemo: standard input: is also the output /proc/self/fd/1",
        "--raw - -              | <in.bin >out.bin | 0 | filtered 100 bytes from standard input into standard output"})
    void rawModeInTheRunsFolderWithItsStandardStreamsOnFiles(String args, String redirects, int status, String line)
            throws Exception {
        assumeFalse(Fixtures.WINDOWS && args.contains("/proc/"), "no /proc on Windows");
        Path dir = Files.createDirectory(tmp.resolve("run"));
        byte[] data = new byte[100];
        new Random(5).nextBytes(data);
        Files.write(dir.resolve("in.bin"), data);
        Files.createLink(dir.resolve("hard.bin"), dir.resolve("in.bin"));
        Map<String, Integer> before = contents(dir);
        List<String> command = new ArrayList<>(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp, "-jar",
                Fixtures.BuildFiles.DEMO_JAR.toString()));
        command.addAll(List.of(args.split(" ")));
        ChildJvm child = ChildJvm.java(command, process -> {
            process.directory(dir.toFile());
            for (String redirect : redirects == null ? new String[0] : redirects.split(" ")) {
                File file = dir.resolve(redirect.replaceFirst("^[<>]+", "")).toFile();
                if (redirect.startsWith(">>")) {
                    process.redirectOutput(ProcessBuilder.Redirect.appendTo(file));
                } else if (redirect.startsWith(">")) {
                    process.redirectOutput(file);
                } else {
                    process.redirectInput(file);
                }
            }
        });
        assertEquals(status, child.exitCode, child.err());
        if (status == 0) {
            assertEquals(line + System.lineSeparator(), child.err().replace(Fixtures.TRACE_LINE, ""));
            assertArrayEquals(Fixtures.reference(data), Files.readAllBytes(dir.resolve("out.bin")));
            assertArrayEquals(data, Files.readAllBytes(dir.resolve("in.bin")));
            assertEquals(List.of("hard.bin", "in.bin", "out.bin"), Fixtures.entries(dir), "nothing else left in the folder");
        } else {
            assertEquals(line + System.lineSeparator(), child.err(), "refused before filtering: no trace line");
            assertEquals(before, contents(dir), "nothing written");
        }
    }

    /** Whether another process holds a lock on the file: a shared lock of ours is refused then. */
    private static boolean lockedByAnother(Path file) throws IOException {
        try (FileChannel channel = FileChannel.open(file, StandardOpenOption.READ)) {
            return channel.tryLock(0, Long.MAX_VALUE, true) == null;
        }
    }

    /**
     * A run whose input is slow (its temporary still empty after a minute) and a second run into
     * the same target: the second leaves the first's temporary alone, as its writer still runs, and
     * the first then puts its output in place. Also with each in a pid namespace of its own
     * (containers sharing the folder), where the first's pid, 150 forks up, names no process of
     * the second's.
     */
    @ParameterizedTest(name = "in a pid namespace of its own: {0}")
    @ValueSource(booleans = {false, true})
    void aRunStillWritingKeepsItsTemporary(boolean ownPidNamespace) throws Exception {
        Path dir = Files.createDirectory(tmp.resolve("run"));
        Path target = dir.resolve("st.bin");
        ProcessBuilder builder = ChildJvm.javaProcess(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp, "-jar",
                Fixtures.BuildFiles.DEMO_JAR.toString(), "--raw", "-", target.toString()));
        if (ownPidNamespace) {
            assumeFalse(Fixtures.WINDOWS, "pid namespaces");
            String unshare = LoaderFolderTest.unshareProblem();
            assumeTrue(unshare == null, unshare);
            builder.command().addAll(0, List.of("unshare", "-p", "-f", "--mount-proc", "--kill-child",
                    "sh", "-c", "for i in $(seq 150); do /bin/true; done; \"$@\"; exit $?", "sh"));
        }
        builder.redirectOutput(ProcessBuilder.Redirect.DISCARD);
        Process first = builder.start();
        // Read here, not sent to a file in tmp: under Wine an ended process's handles close a
        // moment after its exit is reported, too late for the folder's removal.
        ByteArrayOutputStream firstErr = new ByteArrayOutputStream();
        Thread firstErrReader = new Thread(() -> {
            try (InputStream in = first.getErrorStream()) {
                in.transferTo(firstErr);
            } catch (IOException ended) {
                // What it wrote so far is all there is.
            }
        });
        firstErrReader.start();
        try {
            Path temporary = null;
            while (temporary == null && first.isAlive()) {
                List<String> names = Fixtures.entries(dir);
                if (names.isEmpty()) {
                    Thread.sleep(50);
                } else {
                    temporary = dir.resolve(names.get(0));
                }
            }
            assertTrue(temporary != null, "the first run ended early: " + firstErr);
            // Its writer locks it just after making it: backdated before that, it would be fair game.
            while (!lockedByAnother(temporary) && first.isAlive()) Thread.sleep(50);
            Files.setLastModifiedTime(temporary,
                    FileTime.fromMillis(System.currentTimeMillis() - FilterDemoFiles.STALE_MILLIS - 60_000));

            if (ownPidNamespace) {
                // The second in a namespace of its own too, where the first's pid names no process.
                ChildJvm second = ChildJvm.java(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + tmp, "-jar",
                        Fixtures.BuildFiles.DEMO_JAR.toString(), "--raw", "/dev/null", target.toString()),
                        process -> process.command().addAll(0, List.of("unshare", "-p", "-f", "--mount-proc")));
                assertEquals(0, second.exitCode, second.err());
            } else {
                assertEquals(0, runWithInput(new ByteArrayInputStream(new byte[] {1, 2, 3}), "--raw", "-", target.toString()), err());
            }
            assertTrue(Files.exists(temporary), "the running one's temporary was removed: " + Fixtures.entries(dir));

            byte[] data = new byte[5000];
            new Random(6).nextBytes(data);
            try (OutputStream input = first.getOutputStream()) {
                input.write(data);
            }
            int status = first.waitFor();
            firstErrReader.join();
            assertEquals(0, status, firstErr.toString());
            assertArrayEquals(Fixtures.reference(data), Files.readAllBytes(target));
            assertEquals(List.of("st.bin"), Fixtures.entries(dir), "nothing else left in the folder");
        } finally {
            first.destroyForcibly();
        }
    }

    /**
     * Raw output into a target beside which the temporary goes: the temporary's name within 255
     * bytes however long the target's; created as private as the target from the start; a link
     * of another user's not followed; and a folder where another user took every name tried, which
     * ends in an error rather than a search without end.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "a name of 255 bytes      | 0 | filtered 100 bytes from TMP/in.bin into TMP/NAME",
        "a target of mode 600     | 0 | filtered 100 bytes from standard input into TMP/out.bin",
        "another user's link      | 1 | FilterDemo: TMP/link.bin: is a link of another user's (uid 10002), not followed",
        "every name taken         | 1 | FilterDemo: TMP/out.bin: no free name for a temporary file beside it after 100 tries (as .out.bin.PID-l7.tmp)"})
    void rawOutputBesideItsTarget(String setup, int status, String message) throws Exception {
        byte[] data = new byte[100];
        new Random(8).nextBytes(data);
        Path in = Files.write(tmp.resolve("in.bin"), data);
        Path target = tmp.resolve("out.bin");
        String name = "n".repeat(255);
        InputStream stdin = InputStream.nullInputStream();
        String[] args = {"--raw", in.toString(), target.toString()};
        List<String> modes = new ArrayList<>();
        java.util.Random names = FilterDemoFiles.names;
        switch (setup) {
            case "a name of 255 bytes":
                target = tmp.resolve(name);
                args[2] = target.toString();
                break;
            case "a target of mode 600":
                assumeTrue(Files.getFileAttributeView(tmp, PosixFileAttributeView.class) != null, "Unix modes");
                Files.write(target, new byte[5]);
                Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("rw-------"));
                // Read while the temporary is being written: its mode then.
                stdin = new FilterInputStream(new ByteArrayInputStream(data)) {
                    @Override
                    public int read(byte[] b, int off, int len) throws IOException {
                        for (String entry : Fixtures.entries(tmp)) {
                            if (entry.startsWith(".out.bin.")) {
                                modes.add(PosixFilePermissions.toString(Files.getPosixFilePermissions(tmp.resolve(entry))));
                            }
                        }
                        return super.read(b, off, len);
                    }
                };
                args[1] = "-";
                break;
            case "another user's link":
                assumeFalse(Fixtures.WINDOWS, "no symbolic links on Windows here");
                assumeTrue(root(tmp), "only root makes a link of another user's");
                Files.write(target, new byte[5]);
                Path link = Files.createSymbolicLink(tmp.resolve("link.bin"), target);
                Files.setAttribute(link, "unix:uid", 10002, java.nio.file.LinkOption.NOFOLLOW_LINKS);
                args[2] = link.toString();
                break;
            default:
                // Every number tried is 7, and another user took that name.
                FilterDemoFiles.names = new java.util.Random() {
                    private static final long serialVersionUID = 1L;

                    @Override
                    public int nextInt(int bound) {
                        return 7;
                    }
                };
                Files.write(tmp.resolve(".out.bin." + ProcessHandle.current().pid() + "-l7.tmp"), new byte[0]);
        }
        Map<String, Integer> before = contents(tmp);
        try {
            assertEquals(status, runWithInput(stdin, args), err());
        } finally {
            FilterDemoFiles.names = names;
        }
        String expected = message.replace("TMP", tmp.toString()).replace('/', File.separatorChar).replace("NAME", name)
                .replace("PID", Long.toString(ProcessHandle.current().pid()));
        assertEquals(expected + System.lineSeparator(), err());
        if (status == 0) {
            assertArrayEquals(Fixtures.reference(data), Files.readAllBytes(target));
            assertEquals(List.of("in.bin", target.getFileName().toString()), Fixtures.entries(tmp), "nothing else left in the folder");
        } else {
            assertEquals(before, contents(tmp), "nothing changed, nothing left behind");
        }
        if (setup.equals("a target of mode 600")) {
            assertTrue(!modes.isEmpty() && modes.stream().allMatch("rw-------"::equals), "the temporary's modes: " + modes);
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(target)));
        }
    }

    /**
     * A target the user may not write to (mode 444) is replaced only with --force, and keeps its
     * mode. Root may write to any file, so as root the demo runs as another user.
     */
    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        "--raw in.bin out.bin         | 1 | FilterDemo: out.bin: is write-protected (--force replaces it all the same)",
        "--raw --force in.bin out.bin | 0 | filtered 100 bytes from in.bin into out.bin",
        "--out .                      | 1 | FilterDemo: ./original.png: is write-protected (--force replaces it all the same)"})
    void aTargetTheUserMayNotWriteToIsReplacedOnlyWhenForced(String args, int status, String line) throws Exception {
        assumeTrue(Files.getFileAttributeView(tmp, PosixFileAttributeView.class) != null, "Unix modes");
        boolean root = root(tmp);
        Path dir = Files.createDirectory(tmp.resolve("run"));
        byte[] data = new byte[100];
        new Random(9).nextBytes(data);
        Files.write(dir.resolve("in.bin"), data);
        Path target = Files.write(dir.resolve(args.contains("--out") ? "original.png" : "out.bin"), new byte[5]);
        Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("r--r--r--"));
        List<String> command = new ArrayList<>(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + dir, "-jar",
                Fixtures.BuildFiles.DEMO_JAR.toString()));
        command.addAll(List.of(args.split(" ")));
        if (root) {
            assumeTrue(Fixtures.javaLauncher().isEmpty(), "the other user runs a VM of the host");
            assumeTrue(LoaderOtherUserTest.closedToOthers(Path.of(Fixtures.childJava())) == null
                    && LoaderOtherUserTest.closedToOthers(Fixtures.BuildFiles.DEMO_JAR) == null
                    && LoaderOtherUserTest.closedToOthers(tmp) == null, "files other users cannot reach");
            Files.setPosixFilePermissions(tmp, PosixFilePermissions.fromString("rwxr-xr-x"));
            for (Path path : List.of(dir, dir.resolve("in.bin"), target)) Files.setAttribute(path, "unix:uid", 10001);
        }
        Map<String, Integer> before = contents(dir);
        ChildJvm child = ChildJvm.java(command, process -> {
            process.directory(dir.toFile());
            if (root) process.command().addAll(0, List.of("setpriv", "--reuid=10001", "--regid=10001", "--clear-groups"));
            process.environment().put("HOME", dir.toString());
        });
        assertEquals(status, child.exitCode, child.err());
        assertEquals(line + System.lineSeparator(), child.err().replace(Fixtures.TRACE_LINE, ""));
        if (status == 0) {
            assertArrayEquals(Fixtures.reference(data), Files.readAllBytes(target));
            assertEquals("r--r--r--", PosixFilePermissions.toString(Files.getPosixFilePermissions(target)));
            assertEquals(List.of("in.bin", "out.bin"), Fixtures.entries(dir), "nothing else left in the folder");
        } else {
            assertEquals(before, contents(dir), "nothing changed, nothing left behind");
        }
    }

    /**
     * Generated pictures into a full disk, where java.io.tmpdir is too: one line, and no cache file
     * of ImageIO's left (nor its stack trace). In a mount namespace of the child's own, where a
     * small tmpfs is filled first.
     */
    @Test
    void picturesOnAFullDiskFailInOneLineAndLeaveNothing() throws Exception {
        assumeFalse(Fixtures.WINDOWS, "a POSIX shell and its mounts");
        Path disk = Files.createDirectory(tmp.resolve("disk"));
        Path cache = Files.createDirectory(tmp.resolve("cache"));
        String script = "mount -t tmpfs -o size=1m tmpfs \"$DISK\" || exit 77; head -c 2M /dev/zero >\"$DISK/fill\" 2>/dev/null;"
                + " \"$@\" --out \"$DISK/pictures\"; status=$?; rm \"$DISK/fill\"; ls -A \"$DISK\" \"$DISK/pictures\" >&2; exit $status";
        ChildJvm child = ChildJvm.java(List.of("-XX:-UsePerfData", "-Djava.io.tmpdir=" + disk, "-jar", Fixtures.BuildFiles.DEMO_JAR.toString()), process -> {
            List<String> command = new ArrayList<>(List.of("unshare", "-m", "bash", "-c", script, "bash"));
            command.addAll(process.command());
            process.command(command);
            process.environment().put("DISK", disk.toString());
            process.environment().put("XDG_CACHE_HOME", cache.toString());
        });
        assumeFalse(child.exitCode == 77 || child.err().startsWith("unshare:"), "no tmpfs of our own here: " + child.err());
        String err = child.err().replace(Fixtures.TRACE_LINE, "");
        assertEquals(1, child.exitCode, err);
        assertEquals("FilterDemo: " + disk.resolve("pictures/original.png") + ": No space left on device\n"
                + disk + ":\npictures\n\n" + disk.resolve("pictures") + ":\n", err);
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
}
