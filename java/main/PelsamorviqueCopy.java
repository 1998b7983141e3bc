import java.io.IOException;
import java.io.InputStream;
import java.net.URL;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.UserPrincipal;
import java.util.Objects;

/**
 * A private copy of the library; closing it deletes what the OS lets go of. It is loaded only while
 * its folder and file are still the ones made, so no one can swap in another library between the
 * copying and {@code System.load}.
 */
final class PelsamorviqueCopy implements AutoCloseable {
    /** Copies live in PREFIX + owner's pid + "-" + random digits, so a later start can tell whose they are. */
    static final String PREFIX = "quendralasvimotek-";

    private final Path directory;
    private final Path library;
    /** As made: what the folder and the file must still be when the library is loaded. */
    private BasicFileAttributes directoryMade;
    private BasicFileAttributes libraryMade;
    UserPrincipal owner;

    PelsamorviqueCopy(Path directory, Path library) {
        this.directory = directory;
        this.library = library;
    }

    Path directory() {
        return directory;
    }

    Path library() {
        return library;
    }

    private boolean posix() {
        return directory.getFileSystem().supportedFileAttributeViews().contains("posix");
    }

    /** Right after making the folder: owner-only whatever the umask took away, and remembered. */
    void made() throws IOException {
        if (posix()) Files.setPosixFilePermissions(directory, PelsamorviqueFolders.OWNER_ONLY);
        directoryMade = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        owner = Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS);
    }

    void written() throws IOException {
        libraryMade = Files.readAttributes(library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        verify();
    }

    /** The folder and the library are still the ones made: the same files, the same owner, the folder owner-only. */
    void verify() throws IOException {
        BasicFileAttributes folder = Files.readAttributes(directory, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        BasicFileAttributes file = Files.readAttributes(library, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        String changed = null;
        if (!folder.isDirectory() || !Objects.equals(folder.fileKey(), directoryMade.fileKey())) {
            changed = "the folder was replaced";
        } else if (!file.isRegularFile() || !Objects.equals(file.fileKey(), libraryMade.fileKey())) {
            changed = "the library was replaced";
        } else if (!owner.equals(Files.getOwner(directory, LinkOption.NOFOLLOW_LINKS))
                || !owner.equals(Files.getOwner(library, LinkOption.NOFOLLOW_LINKS))) {
            changed = "its owner is no longer " + owner.getName();
        } else if (posix()
                && !PelsamorviqueFolders.OWNER_ONLY.equals(Files.getPosixFilePermissions(directory, LinkOption.NOFOLLOW_LINKS))) {
            changed = "the folder is no longer rwx------";
        }
        if (changed != null) throw new IOException(directory + " is not the folder made for the copy: " + changed);
    }

    @Override
    public void close() {
        try {
            Files.deleteIfExists(library);
            Files.deleteIfExists(directory);
        } catch (IOException loadedDll) {
            // Windows keeps a loaded DLL until the VM exits; a later start removes it.
        }
    }

    /** The library's file name in a copy's folder. */
    static String libraryFile() {
        return System.mapLibraryName(PelsamorviqueLoader.LIBRARY);
    }

    /** Copies the library into a new owner-only directory under {@code tempRoot}, an absolute path. */
    static PelsamorviqueCopy extract(URL resource, Path tempRoot) throws IOException {
        long pid = PelsamorviqueProcesses.currentPid();
        // A copy whose owner is unknown never matches PelsamorviqueStaleCopies.COPY_DIRECTORY, so no later start removes it.
        String prefix = PREFIX + (pid < 0 ? "unknown" : Long.toString(pid)) + "-";
        Path directory = Files.createTempDirectory(tempRoot.toAbsolutePath(), prefix, PelsamorviqueFolders.ownerOnly(tempRoot));
        PelsamorviqueCopy copy = new PelsamorviqueCopy(directory, directory.resolve(libraryFile()));
        try {
            copy.made();
            try (InputStream in = resource.openStream()) {
                Files.copy(in, copy.library());
            }
            copy.written();
        } catch (IOException | RuntimeException e) {
            copy.close();
            throw e;
        }
        return copy;
    }

    /** One copy-and-load of the jar's library; remembers who owns the copies it made. */
    static final class FromJar {
        final URL url;
        Path library;
        UserPrincipal owner;

        FromJar(URL url) {
            this.url = url;
        }

        /** Loads a copy made in {@code root}, a folder {@link PelsamorviqueFolders#checkedFolder} has passed. */
        void loadIn(Path root) throws IOException {
            try (PelsamorviqueCopy copy = extract(url, root)) {
                library = copy.library();
                owner = copy.owner;
                copy.verify();
                System.load(copy.library().toString());
            }
            // After the load, not between copying and loading: nothing may stand between the two.
            PelsamorviqueStaleCopies.startScan(root, owner);
        }
    }
}
