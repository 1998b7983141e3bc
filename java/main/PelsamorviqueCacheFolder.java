import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The per-user folder {@value #NAME} in the user's cache directory: where the copy goes when the
 * temporary folder cannot take it.
 */
final class PelsamorviqueCacheFolder {
    static final String NAME = "quendralasvimotek";

    private PelsamorviqueCacheFolder() {}

    /**
     * Where it is: under $XDG_CACHE_HOME when absolute, else $HOME/.cache when HOME is an absolute
     * folder that exists, else user.home's .cache likewise (a uid with no passwd entry gets "?",
     * and nobody "/nonexistent"). Never a path relative to the working folder.
     */
    static Path path() throws IOException {
        String xdg = System.getenv("XDG_CACHE_HOME");
        if (PelsamorviqueFolders.isAbsolute(xdg)) return Paths.get(xdg).normalize().resolve(NAME);
        String home = System.getenv("HOME");
        if (isFolder(home)) return Paths.get(home, ".cache").normalize().resolve(NAME);
        String userHome = System.getProperty("user.home");
        if (isFolder(userHome)) return Paths.get(userHome, ".cache").normalize().resolve(NAME);
        throw new IOException("no folder to make it in: XDG_CACHE_HOME " + notAbsolute(xdg) + ", HOME " + notAFolder(home)
                + ", and user.home " + notAFolder(userHome));
    }

    private static boolean isFolder(String path) {
        return PelsamorviqueFolders.isAbsolute(path) && Files.isDirectory(Paths.get(path));
    }

    private static String notAbsolute(String path) {
        return path == null || path.isEmpty() ? "is not set" : "is not an absolute path (" + path + ")";
    }

    private static String notAFolder(String path) {
        return PelsamorviqueFolders.isAbsolute(path) ? "is " + path + ", which does not exist" : notAbsolute(path);
    }

    /**
     * The folder at {@code path}, made owner-only where missing, with the cache directory above it
     * if need be; but only ever in a folder that exists and has been checked, so never a home
     * folder itself. Nothing is made for a path Windows could not load the copy from.
     */
    static Path made(Path path) throws IOException {
        PelsamorviqueFolders.loadable(path);
        Path base = path.getParent();
        Path checkedBase = Files.exists(base, LinkOption.NOFOLLOW_LINKS) ? PelsamorviqueFolders.checkedFolder(base)
                : PelsamorviqueFolders.checkedFolder(madeIn(PelsamorviqueFolders.checkedFolder(base.getParent()), base));
        return PelsamorviqueFolders.ownFolder(madeIn(checkedBase, path));
    }

    private static Path madeIn(Path checkedParent, Path named) throws IOException {
        Path folder = checkedParent.resolve(named.getFileName().toString());
        try {
            Files.createDirectory(folder, PelsamorviqueFolders.ownerOnly(folder));
        } catch (FileAlreadyExistsException raced) {
            // There already, or made by another VM just now: checked like any other, and left as it is.
            return folder;
        }
        // The umask may have taken more than the group's and others' rights (077 of 277 or 777).
        if (PelsamorviqueFolders.hasUnixModes(folder)) Files.setPosixFilePermissions(folder, PelsamorviqueFolders.OWNER_ONLY);
        return folder;
    }
}
