import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.CodeSource;
import java.util.Locale;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Loads the native library: from {@code java.library.path} when it is there, otherwise from a
 * private copy of the one this jar carries for the running VM's OS and architecture.
 *
 * <p>Each class loader that loads {@link Pelsamorvique} runs this once, and the VM lets only one
 * class loader hold a given library file, so every copy gets its own new directory.
 */
final class NativeLoader {
    static final String LIBRARY = "Quendralasvimotek";
    /** Copies live in PREFIX + owner's pid + "-" + random digits, so a later start can tell whose they are. */
    static final String PREFIX = "quendralasvimotek-";
    private static final Pattern COPY_DIRECTORY = Pattern.compile(Pattern.quote(PREFIX) + "(\\d{1,18})-\\d+");

    private NativeLoader() {}

    static void load() {
        try {
            System.loadLibrary(LIBRARY);
        } catch (UnsatisfiedLinkError notOnPath) {
            loadFromJar(notOnPath);
        }
    }

    private static void loadFromJar(UnsatisfiedLinkError notOnPath) {
        String os = System.getProperty("os.name");
        String arch = System.getProperty("os.arch");
        String resource = "/native/" + platform(os, arch) + "/" + System.mapLibraryName(LIBRARY);
        String tried = " for os.name=" + os + ", os.arch=" + arch + "; tried java.library.path ("
                + System.getProperty("java.library.path") + ") and resource " + resource + " in " + codeSource();
        URL url = NativeLoader.class.getResource(resource);
        UnsatisfiedLinkError error;
        if (url == null) {
            error = new UnsatisfiedLinkError("no " + LIBRARY + " library" + tried);
        } else {
            try (Copy copy = extract(url, Path.of(System.getProperty("java.io.tmpdir")))) {
                System.load(copy.library().toString());
                return;
            } catch (IOException | UnsatisfiedLinkError e) {
                error = new UnsatisfiedLinkError("cannot load " + LIBRARY + tried + ": " + e);
                error.initCause(e);
            }
        }
        error.addSuppressed(notOnPath);
        throw error;
    }

    /** Names the platform as the jar's folders do: {@code linux-x86_64}, {@code linux-x86}, {@code windows-x86}. */
    static String platform(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("windows")) {
            os = "windows";
        } else if (os.startsWith("linux")) {
            os = "linux";
        } else {
            os = os.replaceAll("[^a-z0-9]", "");
        }
        String arch = switch (osArch.toLowerCase(Locale.ROOT)) {
            case "x86", "i386", "i486", "i586", "i686" -> "x86";
            case "amd64", "x86_64" -> "x86_64";
            default -> osArch.toLowerCase(Locale.ROOT);
        };
        return os + "-" + arch;
    }

    private static String codeSource() {
        CodeSource source = NativeLoader.class.getProtectionDomain().getCodeSource();
        return source == null || source.getLocation() == null ? "the class path" : source.getLocation().toString();
    }

    /** A private copy of the library; closing it deletes what the OS lets go of. */
    record Copy(Path directory, Path library) implements AutoCloseable {
        @Override
        public void close() {
            try {
                Files.deleteIfExists(library);
                Files.deleteIfExists(directory);
            } catch (IOException loadedDll) {
                // Windows keeps a loaded DLL until the VM exits; a later start removes it.
            }
        }
    }

    static Copy extract(URL resource, Path tempRoot) throws IOException {
        String prefix = PREFIX + ProcessHandle.current().pid() + "-";
        Path directory = tempRoot.getFileSystem().supportedFileAttributeViews().contains("posix")
                ? Files.createTempDirectory(tempRoot, prefix,
                        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
                // Windows: the user's own temporary folder, closed to other users.
                : Files.createTempDirectory(tempRoot, prefix);
        Copy copy = new Copy(directory, directory.resolve(System.mapLibraryName(LIBRARY)));
        try (InputStream in = resource.openStream()) {
            Files.copy(in, copy.library());
        } catch (IOException e) {
            copy.close();
            throw e;
        }
        removeStale(tempRoot, Files.getOwner(directory));
        return copy;
    }

    /**
     * Removes copies whose process has ended (left by Windows, or by a VM that died between copying
     * and deleting). Touches only directories named like ours, owned by our user, and in them only
     * the library file; a directory holding anything else stays.
     */
    static void removeStale(Path tempRoot, UserPrincipal owner) {
        try (DirectoryStream<Path> candidates = Files.newDirectoryStream(tempRoot, PREFIX + "*")) {
            for (Path directory : candidates) {
                Matcher name = COPY_DIRECTORY.matcher(directory.getFileName().toString());
                try {
                    if (name.matches()
                            && ProcessHandle.of(Long.parseLong(name.group(1))).isEmpty()
                            && Files.isDirectory(directory, LinkOption.NOFOLLOW_LINKS)
                            && owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))) {
                        new Copy(directory, directory.resolve(System.mapLibraryName(LIBRARY))).close();
                    }
                } catch (IOException notOurs) {
                    // Not readable by us, or gone already: leave it.
                }
            }
        } catch (IOException | DirectoryIteratorException unreadable) {
            // Cleaning up is a courtesy; the new copy is in place.
        }
    }
}
