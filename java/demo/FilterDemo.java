import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * Command-line front end: {@code FilterDemo IN OUT} filters the bytes of file IN into file OUT; with
 * no arguments it filters a small built-in sample and prints it before and after.
 */
public final class FilterDemo {
    private FilterDemo() {}

    public static void main(String[] args) throws IOException {
        if (args.length == 0) {
            byte[] sample = {10, 20, 30, 40, 50};
            byte[] filtered = Pelsamorvique.filterImage(sample);
            System.out.println("input:  " + Arrays.toString(sample));
            System.out.println("output: " + Arrays.toString(filtered));
        } else if (args.length == 2) {
            byte[] data = Files.readAllBytes(Path.of(args[0]));
            Files.write(Path.of(args[1]), Pelsamorvique.filterImage(data));
            System.out.println("filtered " + data.length + " bytes from " + args[0] + " into " + args[1]);
        } else {
            System.err.println("usage: FilterDemo [INPUT OUTPUT]");
            System.exit(2);
        }
    }
}
