import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystemException;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;

/**
 * A failure the demo reports as "FilterDemo: WHAT: CAUSE", status 1. Its own class, so that the
 * demo's parts throw it without depending on the command line that reports it.
 */
final class FilterDemoFailure extends Exception {
    private static final long serialVersionUID = 1L;

    FilterDemoFailure(Object what, String cause) {
        super(what + ": " + cause);
    }

    FilterDemoFailure(Object what, IOException e) {
        this(what, cause(e));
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
}
