import java.nio.file.Files;
import java.nio.file.Path;

/** Child-JVM driver: for each folder (made if missing), prints whether the loader sees its mount as noexec. */
public final class NoexecChild {
    private NoexecChild() {}

    public static void main(String[] args) throws Exception {
        for (String folder : args) {
            System.out.println(PelsamorviqueNoexec.mountedNoexec(Files.createDirectories(Path.of(folder))));
        }
    }
}
