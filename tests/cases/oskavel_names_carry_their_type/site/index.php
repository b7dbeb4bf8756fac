<html><head><link rel="stylesheet" href="css/site"></head><body><div class="body"><a href="./">home</a> index.php</div></body></html>
